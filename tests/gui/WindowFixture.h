#pragma once
// One session (no settings file) and its main window per test.
//
// Wait with ASSERT_TRUE/EXPECT_TRUE(QTest::qWaitFor(...)), never with the
// QTRY_ or QVERIFY macros: those report to Qt's own test runner and merely
// return, so under this framework a failed wait would pass.

#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>
#include <memory>

#include "app/Session.h"
#include "app/System.h"
#include "gui/MainWindow.h"

namespace orv::test {

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    session = std::make_unique<Session>(SessionOptions{});
    system = &session->system();
    window = std::make_unique<gui::MainWindow>(*session);
  }
  void TearDown() override {
    window.reset();
    session.reset();
  }

  template <class W = QWidget>
  W* find(const char* name) const {
    W* w = window->findChild<W*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  // A widget's rectangle in client-area coordinates.
  QRect inClient(const QWidget* w) const {
    return QRect(w->mapTo(window->clientArea(), QPoint(0, 0)), w->size());
  }
  static QColor pixel(QWidget* w, int x, int y) { return w->grab().toImage().pixelColor(x, y); }

  std::unique_ptr<Session> session;
  System* system = nullptr;
  std::unique_ptr<gui::MainWindow> window;
};

}  // namespace orv::test
