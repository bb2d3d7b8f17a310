/*
 * Joins GLib's per-user data directory with the application identifier and creates nothing on
 * disk.
 */
#include "data_folder.h"

#include <glib.h>

#include "app_identity.h"

namespace lf::app {

Result<std::filesystem::path> app_data_folder_path() {
  // GLib reads XDG_DATA_HOME, falling back to ~/.local/share.
  const gchar* base = g_get_user_data_dir();
  if (base == nullptr || *base == '\0') return Error(ErrorKind::NotFound, "no data folder is known for this user");
  std::filesystem::path folder(base);
  // A relative base would make the folder depend on the process's current directory.
  if (!folder.is_absolute()) {
    return Error(ErrorKind::NotFound, "the user's data folder is not an absolute path (" + folder.string() + ")");
  }
  return folder / std::string(APP_ID);
}

}  // namespace lf::app
