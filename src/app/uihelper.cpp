/*
 * Implements the shared window helpers: start-up attributes and font, screen geometry, message
 * boxes and file dialogs, frameless flags and the local IPv4 list. Each modal run holds a
 * ModalRuns::Scope and goes through a file-level std::function runner that falls back to exec
 * while empty. Addresses are scanned once into a mutex-guarded cache unless a test source is set;
 * freshLocalIpv4List rescans and replaces the cache.
 */
#include "app/uihelper.h"

#include "app/adapterprobe.h"
#include "app/modalruns.h"
#include "platform/fontsubstitutes.h"
#include "platform/videoadapterprobe.h"

#include <QApplication>
#include <QCursor>
#include <QFileDialog>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMutex>
#include <QPushButton>
#include <QScreen>
#include <QTextCodec>
#include <QWidget>

namespace UiHelper {

namespace {

MessageBoxRunner messageBoxRunner;
FileDialogRunner fileDialogRunner;
LocalAddressSource localAddressSource;
DialogRunner dialogRunner;
MenuRunner menuRunner;

int runMessageBox(QMessageBox& box)
{
    // The scope lasts for the whole box, test runner included, so ModalRuns::afterAll jobs wait
    // until it returns.
    const ModalRuns::Scope run;
    return messageBoxRunner ? messageBoxRunner(box) : box.exec();
}

void prepareFileDialog(QFileDialog& dialog, const QString& title, const QString& acceptText,
                       const QString& dirName, bool native, int width, int height)
{
    dialog.setWindowTitle(title);
    dialog.setLabelText(QFileDialog::Accept, acceptText);
    // The label texts take effect on Qt's own dialog, which the DontUseNativeDialog option below
    // selects when native is false.
    dialog.setLabelText(QFileDialog::Reject, "取消(&C)");
    dialog.setLabelText(QFileDialog::LookIn, "查看");
    dialog.setLabelText(QFileDialog::FileName, "名称");
    dialog.setLabelText(QFileDialog::FileType, "类型");
    // An empty dirName keeps the dialog's own start folder, and a width or height of zero or less
    // leaves the size free.
    if (!dirName.isEmpty())
        dialog.setDirectory(dirName);
    if (width > 0 && height > 0)
        dialog.setFixedSize(width, height);
    dialog.setOption(QFileDialog::DontUseNativeDialog, !native);
}

void showBox(QMessageBox::Icon icon, QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox box(icon, title, text, QMessageBox::Yes, parent);
    box.setButtonText(QMessageBox::Yes, "确 定");
    runMessageBox(box);
}

QString runFileDialog(QFileDialog& dialog)
{
    const ModalRuns::Scope run;
    if (fileDialogRunner)
        return fileDialogRunner(dialog);
    // Cancel gives an empty string. So does an accepted dialog with nothing selected, since
    // value(0) of an empty list is an empty QString.
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles().value(0);
}

QString chooseFile(const QString& title, const QString& acceptText, const QString& filter,
                   const QString& dirName, const QString& fileName, bool native, int width,
                   int height, bool saving)
{
    QFileDialog dialog;
    prepareFileDialog(dialog, title, acceptText, dirName, native, width, height);
    if (!filter.isEmpty())
        dialog.setNameFilter(filter);
    dialog.selectFile(fileName);
    // A save dialog is window modal and stays above other windows.
    if (saving) {
        dialog.setWindowModality(Qt::WindowModal);
        dialog.setWindowFlags(dialog.windowFlags() | Qt::WindowStaysOnTopHint);
    }
    return runFileDialog(dialog);
}

} // namespace

void prepareToolkit(bool desktopSettingsAware, bool useOpenGLES)
{
    // The high-DPI, OpenGL ES and shared-context attributes must be set before the QApplication is
    // constructed, so this runs before it.
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    QApplication::setAttribute(Qt::AA_UseHighDpiPixmaps, true);
    QApplication::setDesktopSettingsAware(desktopSettingsAware);
    // The adapter probe runs even when useOpenGLES is already true, because it is called first;
    // either one turns OpenGL ES on.
    if (adapterProbeWantsOpenGLES(queryVideoAdapterStatus(1000)) || useOpenGLES)
        QApplication::setAttribute(Qt::AA_UseOpenGLES, true);
    QApplication::setAttribute(Qt::AA_ShareOpenGLContexts, true);
}

void applyAppFont(int pixelSize)
{
    installFontSubstitutes();
    QFont font;
    font.setFamily("MicroSoft Yahei");
    font.setPixelSize(pixelSize);
    QApplication::setFont(font);
}

void applyLocaleCodec(bool utf8)
{
    if (utf8)
        useUtf8ForLocale();
}

void useUtf8ForLocale()
{
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("utf-8"));
}

int cursorScreenIndex()
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    // With one screen, or none, index 0 is returned without reading the cursor; a cursor that lies
    // on no screen also gives 0.
    if (screens.size() <= 1)
        return 0;
    const QPoint cursor = QCursor::pos();
    for (int i = 0; i < screens.size(); ++i) {
        if (screens.at(i)->geometry().contains(cursor))
            return i;
    }
    return 0;
}

QRect screenArea(bool available)
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.isEmpty())
        return {};
    // value falls back to the first screen if the index is past the end of the list.
    QScreen* screen = screens.value(cursorScreenIndex(), screens.first());
    return available ? screen->availableGeometry() : screen->geometry();
}

// The area's own origin counts: on a second monitor or below a top panel the
// available area does not start at 0,0.
QPoint centredTopLeft(const QRect& area, const QSize& window)
{
    // Example: an area at 1920,0 sized 1920x1080 and a window of 800x600 give x = 1920+960-400 =
    // 2480 and y = 0+540-300 = 240.
    return {area.left() + area.width() / 2 - window.width() / 2,
            area.top() + area.height() / 2 - window.height() / 2};
}

QGridLayout* topLeftGrid(QWidget* host)
{
    // Passing host makes this its layout; a host that already has a layout keeps the old one, and
    // Qt warns.
    auto* outer = new QGridLayout(host);
    outer->setObjectName("gridLayout_2");
    auto* grid = new QGridLayout;
    grid->setObjectName("gridLayout");
    outer->addLayout(grid, 1, 1);
    outer->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 1, 2);
    outer->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 2, 1);
    return grid;
}

void showText(QLineEdit* edit, const QString& text)
{
    // setText moves the cursor to the end and clears the selection, so unchanged text is left
    // alone.
    if (edit->text() != text)
        edit->setText(text);
}

void centreOnScreen(QWidget* window)
{
    // size() excludes the window frame, so the frame is not counted in the centring.
    window->move(centredTopLeft(screenArea(true), window->size()));
}

void setDialogRunner(DialogRunner runner)
{
    dialogRunner = std::move(runner);
}

void setMenuRunner(MenuRunner runner)
{
    menuRunner = std::move(runner);
}

int runDialog(QDialog& dialog)
{
    const ModalRuns::Scope run;
    return dialogRunner ? dialogRunner(dialog) : dialog.exec();
}

QAction* runMenu(QMenu& menu, const QPoint& globalPos)
{
    const ModalRuns::Scope run;
    return menuRunner ? menuRunner(menu, globalPos) : menu.exec(globalPos);
}

void setModalRunners(MessageBoxRunner messageBox, FileDialogRunner fileDialog)
{
    messageBoxRunner = std::move(messageBox);
    fileDialogRunner = std::move(fileDialog);
}

void tellInfo(const QString& text)
{
    tellInfo(nullptr, "提示", text);
}

void tellInfo(QWidget* parent, const QString& title, const QString& text)
{
    showBox(QMessageBox::Information, parent, title, text);
}

void tellWarning(QWidget* parent, const QString& title, const QString& text)
{
    showBox(QMessageBox::Warning, parent, title, text);
}

void tellCritical(QWidget* parent, const QString& title, const QString& text)
{
    showBox(QMessageBox::Critical, parent, title, text);
}

bool askYesNo(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, parent);
    box.setButtonText(QMessageBox::Yes, "确 定");
    box.setButtonText(QMessageBox::No, "取 消");
    // No is the default, so Enter answers "取 消". Any result other than Yes, closing the box
    // included, gives false.
    box.setDefaultButton(QMessageBox::No);
    return runMessageBox(box) == QMessageBox::Yes;
}

QString chooseOpenFile(const QString& filter, const QString& dirName, const QString& fileName,
                       bool native, int width, int height, const QString& caption)
{
    return chooseFile(caption.isEmpty() ? QString("打开文件") : caption, "选择(&S)", filter, dirName,
                      fileName, native, width, height, false);
}

QString chooseSaveFile(const QString& filter, const QString& dirName, const QString& fileName,
                       bool native, int width, int height)
{
    return chooseFile("保存文件", "保存(&S)", filter, dirName, fileName, native, width, height, true);
}

QString chooseFolder(const QString& dirName, bool native, int width, int height)
{
    QFileDialog dialog;
    prepareFileDialog(dialog, "选择目录", "选择(&S)", dirName, native, width, height);
    // Directory mode with ShowDirsOnly lists folders only and returns the chosen folder.
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    return runFileDialog(dialog);
}

void makeFrameless(QWidget* window, bool tool, bool top, bool menu)
{
    window->setProperty("form", true);
    window->setProperty("canMove", true);
    // setWindowFlags replaces every flag, so flags set before this call are dropped. It also hides
    // a window that is already shown, so such a window must be shown again afterwards.
    window->setWindowFlags(Qt::FramelessWindowHint);
    if (tool)
        window->setWindowFlags(window->windowFlags() | Qt::Tool);
    if (top)
        window->setWindowFlags(window->windowFlags() | Qt::WindowStaysOnTopHint);
    if (menu) {
        window->setWindowFlags(window->windowFlags() | Qt::WindowSystemMenuHint
                               | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
    }
}

bool ipv4InterfaceQualifies(const QString& humanReadableName, QNetworkInterface::InterfaceFlags flags)
{
    // Lower-cased so the two prefixes match in any letter case.
    const QString name = humanReadableName.toLower();
    if (name.startsWith("vmware network adapter") || name.startsWith("npcap loopback adapter"))
        return false;
    // The flags must equal this set exactly. An interface with any extra flag, such as IsLoopBack
    // or IsPointToPoint, or one missing any of the four, is left out.
    return flags == (QNetworkInterface::IsUp | QNetworkInterface::IsRunning
                     | QNetworkInterface::CanBroadcast | QNetworkInterface::CanMulticast);
}

void setLocalIpv4Source(LocalAddressSource source)
{
    localAddressSource = std::move(source);
}

namespace {
QStringList scanLocalIpv4()
{
    QStringList addresses;
    for (const QNetworkInterface& netInterface : QNetworkInterface::allInterfaces()) {
        if (!ipv4InterfaceQualifies(netInterface.humanReadableName(), netInterface.flags()))
            continue;
        for (const QNetworkAddressEntry& entry : netInterface.addressEntries()) {
            const QHostAddress address = entry.ip();
            if (address.protocol() == QAbstractSocket::IPv4Protocol && address.toString() != "127.0.0.1")
                addresses.append(address.toString());
        }
    }
    return addresses;
}

QStringList& addressCache()
{
    static QStringList cache;
    return cache;
}

QMutex addressCacheMutex;
}

QStringList localIpv4List()
{
    // A test source bypasses the cache and never fills it.
    if (localAddressSource)
        return localAddressSource();
    QMutexLocker lock(&addressCacheMutex);
    // An empty cache is rescanned on every call, so a host with no qualifying address scans each
    // time.
    if (addressCache().isEmpty())
        addressCache() = scanLocalIpv4();
    return addressCache();
}

QStringList freshLocalIpv4List()
{
    if (localAddressSource)
        return localAddressSource();
    // The scan runs outside the lock, so other callers are not held while the interfaces are read;
    // the cache is then replaced whole.
    const QStringList addresses = scanLocalIpv4();
    QMutexLocker lock(&addressCacheMutex);
    addressCache() = addresses;
    return addresses;
}

} // namespace UiHelper
