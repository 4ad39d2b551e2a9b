#pragma once
// The test generator's panel: title, ON/OFF with its lamp, the frequency
// slider (50..5000) with its integer field and the amplitude slider
// (1..1000) with its real field. Sliders and fields act on the test
// generator model on user actions only; what they show always comes back
// from the model.

#include <QWidget>

#include "gui/SwitchPanel.h"

class QLineEdit;
class QSlider;

namespace orv {
class TestGenerator;
}

namespace orv::gui {

class TestGeneratorPanel : public QWidget {
  Q_OBJECT
 public:
  TestGeneratorPanel(TestGenerator& model, QWidget* parent);
  ~TestGeneratorPanel() override;
  // Shows what moved in the model: lamp, slider positions, field texts.
  void refresh();

 private:
  // Shows the sliders and fields as the model has them, moved or not (after
  // the user's own edit, which the model may have refused).
  void showModel();

  TestGenerator& model_;
  SwitchBinding* onOff_;
  QSlider* frequency_;
  QSlider* amplitude_;
  QLineEdit* frequencyField_;
  QLineEdit* amplitudeField_;
  DrawnRevision drawn_;
};

}  // namespace orv::gui
