#pragma once
// Prints a screen model (the inspection sheet) to a PDF file with Qt.
#include <string>

#include "platform/ScreenModel.h"

/// Draws every shown element of the model, grid cells included, on one A4 page; true when written.
bool PrintSheetToPdf(const tScreenModel& sheet, const std::string& pdfPath);
