#include <Quillon/QuillonExport.h>
