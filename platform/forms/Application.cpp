#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QMessageBox>
#include <QPixmap>

#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <unistd.h>

#include "Forms.h"
#include "FormsPrivate.h"
#include "SessionHooks.h"

namespace forms {

TApplication* Application = nullptr;

namespace {

// No X server to talk to: the program cannot start.
class ENoDisplay : public sysutils::Exception {
public:
    using sysutils::Exception::Exception;
};

// What the last-chance report names as the module and the address. A
// position-independent executable has no fixed address to give, and C++
// exceptions do not carry the place they were thrown from: the module is
// the executable's file name and the address always 00000000.
constexpr const char* kNoAddress = "00000000";

std::string FileNameOf(std::string_view path) {
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string ModuleName() {
    try {
        return FileNameOf(sysutils::ExeName());
    } catch (...) {
        return "stayput";
    }
}

// "Exception <class> in module <module> at <address>.\n<message>.\n"
std::string LastChanceText(const std::string& class_name, const std::string& message) {
    return "Exception " + class_name + " in module " + ModuleName() + " at " + kNoAddress + ".\n" +
           sysutils::WithFullStop(message) + "\n";
}

std::vector<std::function<void()>>& Hooks(TPlatformStage stage) {
    static std::vector<std::function<void()>> hooks[2];
    return hooks[stage == TPlatformStage::BeforeToolkit ? 0 : 1];
}

void RunHooks(TPlatformStage stage) {
    for (const auto& hook : Hooks(stage)) hook();
}

// The toolkit's application object. An exception that leaves the handling
// of an event is reported and the loop goes on.
class Toolkit final : public QApplication {
public:
    Toolkit(int& argc, char** argv) : QApplication(argc, argv) {}

    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (...) {
            if (Application != nullptr) Application->HandleException(nullptr);
            return false;
        }
    }
};

QtMessageHandler previous_handler = nullptr;

// While Qt connects to the display, its fatal errors become our start-up
// failure on standard error, never an abort with a core dump.
void StartupMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtFatalMsg) {
        const std::string text = LastChanceText("ENoDisplay", message.toStdString());
        std::fputs(text.c_str(), stderr);
        std::fflush(stderr);
        ::_exit(1);
    }
    if (previous_handler != nullptr) previous_handler(type, context, message);
}

// Where the last-chance report goes besides standard error.
enum class FailureReport { StandardErrorOnly, AlsoMessageBox };

// Reports the exception being handled as the failure of the start-up.
void ReportStartupFailure(FailureReport report) noexcept {
    try {
        const std::string text = LastChanceText(CurrentExceptionClassName(), CurrentExceptionMessage());
        std::fputs(text.c_str(), stderr);
        std::fflush(stderr);
        if (report == FailureReport::AlsoMessageBox) ShowStopBox("Application Error", text, nullptr);
    } catch (...) {
    }
}

// Everything that must hold before the toolkit exists. Throws on failure.
void PrepareToolkit() {
    // A Wayland client cannot place its own window, and placing it is this
    // program's job: always X11 (through XWayland on a Wayland desktop).
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    if (const auto problem = x11::DisplayProblem()) throw ENoDisplay(*problem);

    // ---- The toolkit does not exist yet. -------------------------------
    // The end-of-session handling hooks in here to take SESSION_MANAGER out
    // of the environment, so that Qt's own session client never registers.
    RunHooks(TPlatformStage::BeforeToolkit);
}

// The quoted strings of an XPM file, in order: the array that QImage's XPM
// constructor reads.
std::vector<std::string> XpmStrings(const QByteArray& text) {
    std::vector<std::string> strings;
    for (qsizetype open = text.indexOf('"'); open >= 0; open = text.indexOf('"', open)) {
        const qsizetype close = text.indexOf('"', open + 1);
        if (close < 0) break;
        strings.emplace_back(text.constData() + open + 1, static_cast<std::size_t>(close - open - 1));
        open = close + 1;
    }
    return strings;
}

// The application icon, the executable's resource ":/MAINICON.xpm", for
// every window. XPM because QImage reads it directly: a PNG would go through
// the image plugin loader, which costs more start-up time than all the rest
// of our layer.
void SetApplicationIcon() {
    QFile file(QStringLiteral(":/MAINICON.xpm"));
    if (!file.open(QIODevice::ReadOnly)) return;  // a program without an icon
    const std::vector<std::string> strings = XpmStrings(file.readAll());
    std::vector<const char*> lines;
    for (const std::string& line : strings) lines.push_back(line.c_str());
    lines.push_back(nullptr);
    const QImage image(lines.data());
    if (!image.isNull()) QApplication::setWindowIcon(QIcon(QPixmap::fromImage(image)));
}

// What screen readers are told (AT-SPI). Qt names the application after
// the executable's file name and makes a bare top-level widget a filler: the
// application is named with its title here, and a form is a window.
class AccessibleApplication final : public QAccessibleApplication {
public:
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name && Application != nullptr)
            return QString::fromStdString(Application->Title());
        return QAccessibleApplication::text(t);
    }
};

QAccessibleInterface* AccessibleFor(const QString&, QObject* object) {
    if (object == qApp) return new AccessibleApplication;
    if (auto* form = dynamic_cast<FormWidget*>(object))
        return new QAccessibleWidget(form, QAccessible::Window);
    return nullptr;
}

// Application-wide set-up: only Terminate ends the loop, the icon, and what
// screen readers see.
void SetUpToolkit(Toolkit& toolkit) {
    toolkit.setQuitOnLastWindowClosed(false);
    SetApplicationIcon();
    QAccessible::installFactory(AccessibleFor);
}

// Runs the main block on a started toolkit; the exit code.
int RunMainBlock(const std::function<void()>& main_block) {
    TApplication application;
    Application = &application;
    int exit_code = 0;
    try {
        RunHooks(TPlatformStage::ApplicationReady);
        main_block();
    } catch (...) {
        ReportStartupFailure(FailureReport::AlsoMessageBox);
        exit_code = 1;
    }
    application.Shutdown();
    Application = nullptr;
    return exit_code;
}

}  // namespace

std::string CurrentExceptionClassName() {
    const std::type_info* type = abi::__cxa_current_exception_type();
    if (type == nullptr) return "Exception";
    int status = 0;
    char* demangled = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
    std::string name = (status == 0 && demangled != nullptr) ? demangled : type->name();
    std::free(demangled);
    // Drop the namespaces: "inifiles::EIniFileException" -> "EIniFileException".
    int depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i + 1 < name.size(); ++i) {
        if (name[i] == '<')
            ++depth;
        else if (name[i] == '>')
            --depth;
        else if (depth == 0 && name[i] == ':' && name[i + 1] == ':')
            start = i + 2;
    }
    return name.substr(start);
}

std::string CurrentExceptionMessage() {
    try {
        throw;
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return {};
    }
}

void ShowStopBox(const std::string& caption, const std::string& text, QWidget* parent) noexcept {
    try {
        QMessageBox box(QMessageBox::Critical, QString::fromStdString(caption), QString::fromStdString(text),
                        QMessageBox::Ok, parent);
        box.setTextFormat(Qt::PlainText);
        box.exec();
    } catch (...) {
    }
}

std::string ApplicationTitleFor(std::string_view ExePath) {
    QString name = QString::fromStdString(FileNameOf(ExePath));
    if (const auto dot = name.indexOf(u'.'); dot >= 0) name.truncate(dot);
    if (name.isEmpty()) return {};
    const qsizetype first = (name.front().isHighSurrogate() && name.size() > 1) ? 2 : 1;
    return (name.left(first) + name.mid(first).toLower()).toStdString();
}

void AddPlatformHook(TPlatformStage Stage, std::function<void()> Hook) {
    Hooks(Stage).push_back(std::move(Hook));
}

TApplication::TApplication()
    : TComponent(nullptr), exe_name_(sysutils::ExeName()), title_(ApplicationTitleFor(exe_name_)) {}

TApplication::~TApplication() { Shutdown(); }

void TApplication::Initialize() {}

void TApplication::FormConstructed(TForm& Form) noexcept {
    Form.DoCreate();
    if (main_form_ == nullptr) main_form_ = &Form;
}

void TApplication::Run() {
    if (main_form_ != nullptr) main_form_->Show();
    while (!terminated_) QCoreApplication::exec();
}

void TApplication::Terminate() {
    if (quit_posted_) return;
    quit_posted_ = true;
    QMetaObject::invokeMethod(
        qApp,
        [this] {
            terminated_ = true;
            QCoreApplication::exit(0);
        },
        Qt::QueuedConnection);
}

void TApplication::Shutdown() noexcept {
    if (shutdown_started_) return;
    shutdown_started_ = true;
    terminated_ = true;
    Free(main_form_);
    main_form_ = nullptr;
    DestroyComponents();
}

void TApplication::EndSessionNow() noexcept {
    // The loop never resumes, so nothing is posted to it: a posted quit would
    // close a message box that the shutdown below may still show.
    terminated_ = true;
    quit_posted_ = true;
    // Already under way (a callback from inside a message box of the
    // shutdown): what remains of it is skipped.
    Shutdown();
    std::fflush(nullptr);
    ::_exit(0);
}

void TApplication::HandleException(TObject*) noexcept {
    if (!std::current_exception()) return;
    try {
        throw;
    } catch (const sysutils::EAbort&) {
        return;  // the quiet abort
    } catch (...) {
        // Owned by the main window while it shows, by nothing while it is hidden.
        QWidget* owner =
            main_form_ != nullptr && main_form_->Visible() ? &main_form_->Native().Widget : nullptr;
        ShowStopBox(title_, sysutils::WithFullStop(CurrentExceptionMessage()), owner);
    }
}

void TApplication::EndWithoutDisplay() noexcept {
    if (shutdown_started_) return;
    shutdown_started_ = true;
    terminated_ = true;
    if (main_form_ == nullptr || !main_form_->OnDestroy) return;
    try {
        main_form_->OnDestroy(main_form_);
    } catch (const sysutils::EAbort&) {
    } catch (...) {
        const std::string text = title_ + ": " + sysutils::WithFullStop(CurrentExceptionMessage()) + "\n";
        std::fputs(text.c_str(), stderr);
    }
}

int RunProgram(const std::function<void()>& MainBlock) {
    static std::string program_name;
    InstallSessionHooks();  // XSMP, signals, loss of the display
    try {
        program_name = FileNameOf(sysutils::ExeName());
        PrepareToolkit();
    } catch (...) {
        ReportStartupFailure(FailureReport::StandardErrorOnly);
        return 1;
    }
    // The program reads no command line: the toolkit gets the program's name only.
    static int argc = 1;
    static char* argv[] = {program_name.data(), nullptr};
    previous_handler = qInstallMessageHandler(StartupMessageHandler);
    Toolkit toolkit(argc, argv);  // the one place the toolkit is started
    qInstallMessageHandler(previous_handler);
    SetUpToolkit(toolkit);
    return RunMainBlock(MainBlock);
}

}  // namespace forms
