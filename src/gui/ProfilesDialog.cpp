/*
 * Shows the store's profiles and saves, loads or deletes them on request, with each outcome in the
 * message line. reload rebuilds the list from the store and keeps the chosen name selected, and
 * onSelection enables Load and Delete and copies that name into the name field. Save as checks the
 * name, asks without blocking before it replaces an existing profile, then writes what current_()
 * returns; Load hands the profile's file to apply_. The list is read again after each save, each
 * delete and each failed load.
 */
#include "gui/ProfilesDialog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>

namespace orv::gui {

namespace {

QString text(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

ProfilesDialog::ProfilesDialog(ProfileStore store, std::function<IniFile()> current,
                               std::function<void(const IniFile&)> apply, QWidget* parent)
    : QDialog(parent), store_(std::move(store)), current_(std::move(current)), apply_(std::move(apply)) {
  setObjectName(QStringLiteral("profilesDialog"));
  setWindowTitle(QStringLiteral("PROFILES"));
  auto* grid = new QGridLayout(this);

  list_ = new QListWidget(this);
  list_->setObjectName(QStringLiteral("profileList"));
  grid->addWidget(list_, 0, 0, 4, 1);

  name_ = new QLineEdit(this);
  name_->setObjectName(QStringLiteral("profileName"));
  name_->setPlaceholderText(QStringLiteral("Name"));
  grid->addWidget(name_, 4, 0);

  auto* saveAs = new QPushButton(QStringLiteral("Save as…"), this);
  saveAs->setObjectName(QStringLiteral("saveProfileButton"));
  load_ = new QPushButton(QStringLiteral("Load"), this);
  load_->setObjectName(QStringLiteral("loadProfileButton"));
  delete_ = new QPushButton(QStringLiteral("Delete"), this);
  delete_->setObjectName(QStringLiteral("deleteProfileButton"));
  grid->addWidget(load_, 0, 1);
  grid->addWidget(delete_, 1, 1);
  grid->addWidget(saveAs, 4, 1);

  message_ = new QLabel(this);
  message_->setObjectName(QStringLiteral("profileMessage"));
  message_->setWordWrap(true);
  grid->addWidget(message_, 5, 0, 1, 2);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  grid->addWidget(buttons, 6, 0, 1, 2);

  connect(list_, &QListWidget::currentTextChanged, this, &ProfilesDialog::onSelection);
  connect(list_, &QListWidget::itemDoubleClicked, this, &ProfilesDialog::onLoad);
  connect(saveAs, &QPushButton::clicked, this, &ProfilesDialog::onSave);
  connect(name_, &QLineEdit::returnPressed, this, &ProfilesDialog::onSave);
  connect(load_, &QPushButton::clicked, this, &ProfilesDialog::onLoad);
  connect(delete_, &QPushButton::clicked, this, &ProfilesDialog::onDelete);
  reload();
}

void ProfilesDialog::reload() {
  // Taken before the clear, so the same profile is selected again if the store still lists it.
  const QString keep = selected();
  list_->clear();
  for (const std::string& name : store_.list()) list_->addItem(text(name));
  const QList<QListWidgetItem*> found = list_->findItems(keep, Qt::MatchExactly);
  if (!found.isEmpty()) list_->setCurrentItem(found.front());
  // Called even when nothing was found, so Load and Delete follow the rebuilt list.
  onSelection();
}

QString ProfilesDialog::selected() const {
  const QListWidgetItem* item = list_->currentItem();
  return item ? item->text() : QString();
}

void ProfilesDialog::onSelection() {
  const bool any = list_->currentItem() != nullptr;
  load_->setEnabled(any);
  delete_->setEnabled(any);
  // With nothing selected the name field is left alone, so a name being typed is not wiped.
  if (any) name_->setText(selected());
}

void ProfilesDialog::say(const QString& line) { message_->setText(line); }

void ProfilesDialog::onSave() {
  // Trimmed, so " a " and "a" name the same profile.
  const QString name = name_->text().trimmed();
  const Status valid = ProfileStore::checkName(name.toStdString());
  if (!valid.ok()) {
    say(text(valid.message()));
    return;
  }
  // A new name is saved at once, without the question and with replace false.
  if (!store_.exists(name.toStdString())) {
    save(name, false);
    return;
  }
  // Asked without blocking: the answer saves, or leaves the old profile.
  auto* ask = new QMessageBox(QMessageBox::Question, QStringLiteral("PROFILES"),
                              QStringLiteral("Profile \"%1\" exists. Replace it?").arg(name),
                              QMessageBox::Yes | QMessageBox::No, this);
  ask->setObjectName(QStringLiteral("replaceProfileQuestion"));
  ask->setDefaultButton(QMessageBox::No);
  ask->setAttribute(Qt::WA_DeleteOnClose);
  // finished also comes from No or from closing the box; only Yes replaces. The name is captured
  // by value because onSave has returned long before the answer.
  connect(ask, &QMessageBox::finished, this, [this, ask, name] {
    if (ask->clickedButton() == ask->button(QMessageBox::Yes)) {
      save(name, true);
    } else {
      say(QStringLiteral("Profile \"%1\" kept as it was").arg(name));
    }
  });
  ask->open();
}

void ProfilesDialog::save(const QString& name, bool replace) {
  // The settings are taken now, after any question was answered, not when Save as was pressed.
  const Status saved = store_.save(name.toStdString(), current_(), replace);
  if (!saved.ok()) {
    say(text(saved.message()));
    return;
  }
  reload();
  // reload kept the old selection; the saved profile is made current so it can be loaded straight
  // away.
  const QList<QListWidgetItem*> found = list_->findItems(name, Qt::MatchExactly);
  if (!found.isEmpty()) list_->setCurrentItem(found.front());
  say(QStringLiteral("Saved profile \"%1\"").arg(name));
}

void ProfilesDialog::onLoad() {
  const QString name = selected();
  if (name.isEmpty()) return;
  Result<LoadedProfile> loaded = store_.load(name.toStdString());
  if (!loaded.ok()) {
    say(text(loaded.message()));
    // After a failure the list is read again, so a profile no longer listed by the store drops
    // out.
    reload();
    return;
  }
  apply_(loaded->file);
  // The settings have been applied even when the store gives a warning; the warning then takes the
  // place of the success line.
  say(loaded->warning ? text(*loaded->warning) : QStringLiteral("Loaded profile \"%1\"").arg(name));
}

void ProfilesDialog::onDelete() {
  const QString name = selected();
  if (name.isEmpty()) return;
  const Status removed = store_.remove(name.toStdString());
  // Reloaded whether removal worked or not, so the list matches the store either way.
  reload();
  say(removed.ok() ? QStringLiteral("Deleted profile \"%1\"").arg(name) : text(removed.message()));
}

}  // namespace orv::gui
