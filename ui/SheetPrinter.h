#pragma once
// Prints a screen model (the inspection sheet) through Qt's printing: the default printer, or a
// PDF file when none is set up.
#include <string>

#include "platform/ScreenModel.h"

/// Draws every shown element of the model, grid cells included, on one A4 page; true when printed.
bool PrintSheetToPdf(const tScreenModel& sheet, const std::string& pdfPath);
