#pragma once
// The PROFILES dialog: the profiles saved so far, a name field, "Save as…"
// (the current settings of every window under that name; a name that exists
// asks before it is replaced), "Load" (the chosen profile applied at once)
// and "Delete". What happened, or why not, shows in the dialog's message
// line.
//
// The dialog does not know the system: `current` gives the settings to save
// (as the settings file would hold them), and `apply` puts a loaded
// profile's settings in force.

#include <QDialog>
#include <functional>

#include "settings/IniFile.h"
#include "settings/Profiles.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace orv::gui {

class ProfilesDialog : public QDialog {
  Q_OBJECT
 public:
  ProfilesDialog(ProfileStore store, std::function<IniFile()> current,
                 std::function<void(const IniFile&)> apply, QWidget* parent);

  // Reads the folder again (the list may have changed outside).
  void reload();

 private:
  void onSelection();
  void onSave();
  void save(const QString& name, bool replace);
  void onLoad();
  void onDelete();
  QString selected() const;
  void say(const QString& text);

  ProfileStore store_;
  std::function<IniFile()> current_;
  std::function<void(const IniFile&)> apply_;
  QListWidget* list_;
  QLineEdit* name_;
  QPushButton* load_;
  QPushButton* delete_;
  QLabel* message_;
};

}  // namespace orv::gui
