// The applications the page's pickers offer: the installed ones of the four application
// folders and the ordinary running ones, sorted by name.
#pragma once

#include <string>
#include <vector>

#include "config/config.hpp"
#include "webview/shell.hpp"

namespace quellmark {

class Desktop;

// The four application folders in search order, below `root` (the desktop's stand-in for
// "/"): root/Applications, root/System/Applications, root/System/Applications/Utilities and
// root$HOME/Applications (an unset or non-UTF-8 HOME counts as empty).
std::vector<std::string> application_folders(const std::string& root);

// The entries of the folders whose file name has the extension "app", folder by folder in
// listing order; a folder that cannot be listed gives nothing.
std::vector<AppRef> app_list_iter(const std::vector<std::string>& folders);

// The installed and running applications, sorted by lower-cased name, each key once.
// Never fails.
std::vector<AppRef> list_apps(Desktop& desktop);

// The page's form: an array of {name, key, path}.
PageJson app_refs_json(const std::vector<AppRef>& apps);

}  // namespace quellmark
