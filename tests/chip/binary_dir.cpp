// The build tree, alone in this file: the other objects keep no checkout path
// and come from the compiler cache in any checkout.
extern const char kBinaryDir[] = QEL_BINARY_DIR;
