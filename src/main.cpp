// The executable's entry: hands over to the application's run function.
#include "shell/gtk/gtk_shell.h"

int main(int argc, char** argv) { return gd::app_main(argc, argv); }
