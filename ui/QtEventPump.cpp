/*
 * Qt side of the station's event pump and its key mapping. Poll first has the window request
 * repaints of the model's changed areas, then lets Qt handle pending events. That is where the
 * window's key, click and close handlers post station events. ShowMessage and AskYesNo log the
 * text, then use a QMessageBox parented to the window. On the offscreen platform a question is
 * answered yes and a message is skipped, unless a self-closing time is set. MapQtKey turns a Qt
 * key event into a virtual-key style code, the shift state and an ASCII character.
 */
#include "ui/QtEventPump.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include "platform/StationLog.h"
#include "ui/StationWindow.h"

void tQtEventPump::Poll()
{
    if (FWindow)
        FWindow->RefreshChanged();
    // Handles only what is already pending and returns, so the caller's loop keeps control between
    // passes.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void tQtEventPump::ShowMessage(const std::string& text, const std::string& caption)
{
    LogLine("MESSAGE " + caption + ": " + text);
    if (MessageCloseMs() > 0) {
        // A station with nobody at it: the box is shown and closes itself in bounded time.
        QMessageBox box(QMessageBox::Information, QString::fromStdString(caption), QString::fromStdString(text),
                        QMessageBox::Ok, FWindow);
        // The timer is tied to the box, so it dies with it; with MessageCloseMs 3000 the box
        // accepts itself after 3 s and exec returns.
        QTimer::singleShot(static_cast<int>(MessageCloseMs()), &box, &QMessageBox::accept);
        box.exec();
        return;
    }
    if (QGuiApplication::platformName() == "offscreen")
        return;  // nobody could close it
    QMessageBox::information(FWindow, QString::fromStdString(caption), QString::fromStdString(text));
}

bool tQtEventPump::AskYesNo(const std::string& text, const std::string& caption)
{
    LogLine("QUESTION " + caption + ": " + text);
    if (QGuiApplication::platformName() == "offscreen")
        return true;
    // Any answer other than Yes counts as no.
    return QMessageBox::question(FWindow, QString::fromStdString(caption), QString::fromStdString(text)) ==
           QMessageBox::Yes;
}

namespace {
// Qt keys the station knows, with their virtual-key codes.
struct tKeyRow {
    int QtKey;
    uint16_t Vk;
};
// Return and Enter both map to VK_RETURN, so the station cannot tell them apart.
const tKeyRow KEY_MAP[] = {
    {Qt::Key_Escape, VK_ESCAPE}, {Qt::Key_Backspace, VK_BACK}, {Qt::Key_Return, VK_RETURN},
    {Qt::Key_Enter, VK_RETURN},  {Qt::Key_Shift, VK_SHIFT},    {Qt::Key_Asterisk, VK_MULTIPLY_CODE},
};
}  // namespace

tMappedKey MapQtKey(int qtKey, Qt::KeyboardModifiers modifiers, const QString& text)
{
    tMappedKey m;
    m.Shift.Shift = modifiers.testFlag(Qt::ShiftModifier);
    m.Shift.Ctrl = modifiers.testFlag(Qt::ControlModifier);
    m.Shift.Alt = modifiers.testFlag(Qt::AltModifier);
    for (const auto& row : KEY_MAP)
        if (row.QtKey == qtKey)
            m.Key = row.Vk;
    // Digits and letters fall back to their ASCII codes only when the table gave nothing:
    // Qt::Key_7 gives '7', Qt::Key_C gives 'C'.
    if (m.Key == 0 && qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
        m.Key = static_cast<uint16_t>('0' + (qtKey - Qt::Key_0));
    if (m.Key == 0 && qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
        m.Key = static_cast<uint16_t>('A' + (qtKey - Qt::Key_A));
    // "*" typed as Shift+8 on the main keyboard reaches the station as the 8 key with Shift.
    if (qtKey == Qt::Key_Asterisk && !modifiers.testFlag(Qt::KeypadModifier) && m.Shift.Shift)
        m.Key = '8';
    // Only a single ASCII character is kept: text "é" or a multi-character text leaves Char at 0,
    // so no KeyPress is posted.
    if (text.size() == 1 && text[0].unicode() < 128)
        m.Char = static_cast<char>(text[0].unicode());
    return m;
}
