#pragma once
// The Qt application the tools draw their pictures under: offscreen unless the environment
// names a platform, so that a report or a drawing is made on a machine without a display.
#include <QGuiApplication>
#include <memory>

inline std::unique_ptr<QGuiApplication> HeadlessGui()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // QGuiApplication keeps a reference to argc for its whole life.
    static int argc = 1;
    static char name[] = "stationtool";
    static char* argv[] = {name, nullptr};
    return std::make_unique<QGuiApplication>(argc, argv);
}
