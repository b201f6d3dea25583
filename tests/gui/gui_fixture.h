// A fixture that starts the program's five windows as the program does, with
// a fresh model at the program's start state, the modal message box replaced
// by a recorder and the file dialogs by a list of answers, so that no test
// blocks on a dialog.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/engine.h"
#include "core/model/model.h"
#include "core/model/run.h"
#include "gui/app.h"
#include "gui/ctrls.h"
#include "gui/platform.h"
#include "gui/term.h"

class GuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gui::platform::clearQuitRequest();
    gui::platform::setPumpHook({});
    gui::platform::setMessageBox([this](std::string_view text) {
      messages.emplace_back(text);
      if (onMessage) onMessage(text);
    });
    // File dialogs answer from fileAnswers, first in first out, and a
    // cancel (an empty path) once it is empty.
    gui::platform::setFileChooser([this](const gui::platform::FileRequest& request) {
      fileRequests.push_back(request);
      if (fileAnswers.empty()) return QString();
      QString answer = fileAnswers.front();
      fileAnswers.erase(fileAnswers.begin());
      return answer;
    });
    // Questions before typed changes are lost are answered at once:
    // Discard unless a test says otherwise.
    gui::platform::setQuestionBox([this](std::string_view text) {
      questions.emplace_back(text);
      return questionAnswer;
    });
    gui::app::createWindows();
    gui::app::showMainWindow();
    QCoreApplication::processEvents();
  }

  void TearDown() override {
    gui::platform::setPumpHook({});
    gui::platform::setFileChooser({});
    gui::app::destroyWindows();
    gui::platform::setMessageBox({});
    gui::platform::setQuestionBox({});
  }

  static void click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

  static gui::ctrls::Tcontrols_w& controls() { return *gui::app::controls_w; }

  // The conversion error's message for a text.
  static std::string conversionMessage(const std::string& text) {
    return "'" + text + "' is not a valid floating point value";
  }

  std::vector<std::string> messages;
  std::vector<std::string> questions;
  gui::platform::KeepChanges questionAnswer = gui::platform::KeepChanges::Discard;
  std::function<void(std::string_view)> onMessage;
  std::vector<QString> fileAnswers;
  std::vector<gui::platform::FileRequest> fileRequests;
};

// The terminal's listing, line by line, as the user reads it.
inline std::vector<std::string> terminalListing() {
  std::vector<std::string> lines;
  for (int i = 0; i < gui::app::terminal->vlist->count(); ++i)
    lines.push_back(gui::app::terminal->vlist->item(i)->text().toStdString());
  return lines;
}

// A file's bytes by the path a file dialog gives, and a file written there.
inline std::string readText(const QString& path) {
  std::ifstream in(QFile::encodeName(path).toStdString(), std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void writeText(const QString& path, const std::string& content) {
  std::ofstream(QFile::encodeName(path).toStdString(), std::ios::binary) << content;
}
