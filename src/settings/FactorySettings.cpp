#include "settings/FactorySettings.h"

#include <system_error>

#include "base/AtomicFile.h"

namespace orv {

Result<bool> installFactorySettings(const std::filesystem::path& file) {
  std::error_code ec;
  // symlink_status: a link whose target is gone is still the user's.
  if (std::filesystem::symlink_status(file, ec).type() != std::filesystem::file_type::not_found) return false;
  if (Status written = writeFileAtomically(file, factorySettingsText()); !written.ok()) return written;
  return true;
}

}  // namespace orv
