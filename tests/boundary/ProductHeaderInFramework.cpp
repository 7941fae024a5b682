// Compiled as a framework file is: the framework's own header is found, the
// product's is not.
#include "qvk_links.h"

#include "CorvelParameters.h"
