#pragma once
// One QApplication for every GUI test of the executable (offscreen under CTest).

#include <QApplication>

namespace orvo::gui::testing {

QApplication& App();

}  // namespace orvo::gui::testing
