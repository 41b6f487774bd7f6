#include "quick_hug.h"
