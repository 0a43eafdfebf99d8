#pragma once
// The Qt window: draws the screen model and turns keys, clicks and closing into station
// events. It holds no station state of its own.
#include <QWidget>

#include "platform/ScreenModel.h"

class tQtEventPump;

class tStationWindow : public QWidget {
public:
    tStationWindow(tScreenModel& model, tQtEventPump& pump);

    /// Saves what the window shows as a PNG file.
    bool SaveScreenshot(const QString& path);
    /// Asks Qt to draw again what changed in the model since the last call, and nothing else.
    void RefreshChanged();

protected:
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    QPoint Origin(const tScreenElement& e) const;
    void DrawElement(class QPainter& p, const tScreenElement& e);
    tScreenModel& FModel;
    tQtEventPump& FPump;
};
