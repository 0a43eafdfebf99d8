#include "model/TestDatabase.h"
