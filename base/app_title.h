#pragma once

#include <string>
#include <string_view>

namespace orvandel {

/// The application title from the program's path (argv[0]): the file name without its folder,
/// cut at its first ".", every character after the first in lower case ("Orvandel.EXE" gives
/// "Orvandel", "/usr/bin/ORVANDEL" gives "Orvandel"). Only ASCII letters change case.
std::string AppTitle(std::string_view program_path);

}  // namespace orvandel
