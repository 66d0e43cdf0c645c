/*
 * Hands over to AfxWinMain, whose return value becomes the process's exit code.
 */
#include <windows.h>

#include "support/Framework.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
  return AfxWinMain(instance, commandLine);
}
