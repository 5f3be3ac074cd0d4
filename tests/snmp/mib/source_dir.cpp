// The source tree, alone in this file: the other objects keep no checkout path
// and come from the compiler cache in any checkout.
extern const char kSourceDir[] = QEL_SOURCE_DIR;
