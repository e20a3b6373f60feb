// The message the main window shows for the result code of a conversion, upload or protection task.
#pragma once

#include <string>

std::wstring GetTaskErrorText(int code);
