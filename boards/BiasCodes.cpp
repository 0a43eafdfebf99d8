#include "boards/BiasCodes.h"
