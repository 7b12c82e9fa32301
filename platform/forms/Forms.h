// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// TForm (a top-level window built from a layout, with OnCreate/OnDestroy and
// Left/Top as the window system reports its outer frame) and TApplication
// (the one application object: creates forms, runs the loop, reports errors).
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <type_traits>

#include "Classes.h"

namespace forms {

class SessionLink;

// The non-template part of reading a layout: how to reach the form's
// published fields and handlers by name.
struct TLayoutBindings {
    std::string ClassName;
    std::function<bool(std::string_view Name, TComponent& Component)> AssignField;
    std::function<std::optional<TNotifyEvent>(std::string_view Name)> MethodAddress;
};

class TForm : public TComponent {
public:
    // A form with its system window not yet made; the derived class's
    // constructor reads its layout (ReadLayout).
    explicit TForm(TComponent* AOwner);
    ~TForm() override;

    // Left and top edges of the outer frame (decorations included) in screen
    // pixels, as the window system last reported them: kept while the form is
    // minimised or hidden by the program, the maximised frame's corner while
    // maximised.
    [[nodiscard]] std::int32_t Left() const noexcept;
    [[nodiscard]] std::int32_t Top() const noexcept;
    // Moves the outer frame at once, also while hidden: the first showing
    // then maps it there. Never scaled: these are screen pixels.
    void SetLeft(std::int32_t Value);
    void SetTop(std::int32_t Value);

    // Whether the program shows the form (true while minimised too).
    [[nodiscard]] bool Visible() const noexcept;
    // Maps the window; activation puts the focus on the first control.
    void Show();
    // Unmaps the window; Left and Top keep their last values.
    void Hide();
    // The close request: the main form terminates the application instead
    // of hiding; any other form hides.
    void Close();

    // Runs once the construction is complete; Sender is the form.
    TNotifyEvent OnCreate;
    // Runs at the start of the destruction, after the form has hidden itself.
    TNotifyEvent OnDestroy;

    // Runs OnCreate, reporting any exception through the application.
    void DoCreate() noexcept;
    // Hides the form, then runs OnDestroy, reporting any exception. At the
    // end of a log-out, then waits until the window manager has let go of
    // the window (2 seconds at most), so that the window is not gone while
    // the manager saves the session.
    void BeforeDestruction() noexcept override;

    // The toolkit side (private/FormsPrivate.h), opaque to application code.
    struct Impl;

protected:
    // Reads the layout named after the form's class from the executable's
    // resources: properties, controls, fields and handler bindings; creates
    // the system window hidden and reads its position back. Throws
    // EResNotFound when there is no such layout, EReadError when it is bad.
    template <class Form>
    void ReadLayout(Form& Self, const TPublished<Form>& Members) {
        ReadLayoutWith(TLayoutBindings{
            std::string(Members.ClassName),
            [&Self, &Members](std::string_view name, TComponent& component) {
                for (const auto& field : Members.Fields)
                    if (field.Name == name) return field.Assign(Self, component);
                return false;
            },
            [&Self, &Members](std::string_view name) -> std::optional<TNotifyEvent> {
                for (const auto& [method_name, method] : Members.Methods)
                    if (method_name == name)
                        return TNotifyEvent([&Self, m = method](TObject* sender) { (Self.*m)(sender); });
                return std::nullopt;
            }});
    }

private:
    // The layer's own classes reach the toolkit side; nothing else does.
    friend class TApplication;
    friend class TCheckBox;
    friend class SessionLink;
    [[nodiscard]] Impl& Native() noexcept { return *impl_; }

    void ReadLayoutWith(const TLayoutBindings& Bindings);
    void ArrangeControls();
    void CreateSystemWindow();
    std::unique_ptr<Impl> impl_;
};

class TApplication : public TComponent {
public:
    // Made once, by RunProgram, after the toolkit has started; listens for
    // the end of the user's session until it is freed.
    TApplication();
    ~TApplication() override;

    // Runs the platform's initialisation hook; none is installed, so it does
    // nothing.
    void Initialize();

    // Creates a form of class Form owned by the application: Reference points
    // at it before its construction begins; after the construction its
    // OnCreate runs (errors reported, construction goes on); the first form
    // becomes MainForm. A failed construction frees the form without
    // OnDestroy, sets Reference to null and passes the exception on.
    template <class Form>
    requires std::is_base_of_v<TForm, Form>
    void CreateForm(Form*& Reference) {
        static_assert(alignof(Form) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
        void* storage = ::operator new(sizeof(Form));
        Reference = static_cast<Form*>(storage);
        Form* form = nullptr;
        try {
            form = ::new (storage) Form(this);
        } catch (...) {
            ::operator delete(storage);
            Reference = nullptr;
            throw;
        }
        Reference = form;
        FormConstructed(*form);
    }

    // Shows MainForm and dispatches events until Terminate; reports each
    // exception that leaves an event handler and goes on.
    void Run();

    // Posts the quit request: the loop ends when it takes it, or, while a
    // message box of the error reporting is open, once that box is closed.
    // May be called at any time, any number of times.
    void Terminate();
    // Whether Terminate has been called.
    [[nodiscard]] bool Terminated() const noexcept { return terminated_; }

    // The program's normal end: hides MainForm, runs its OnDestroy and frees
    // it. Runs once; later calls do nothing.
    void Shutdown() noexcept;

    // The normal end at once, from inside a callback (the end of the user's
    // session): Terminate, Shutdown (unless already under way), then the
    // process exits 0 without returning to the caller. The text of an error
    // box still open, or still waiting to be shown, goes to standard error
    // first: the user may not have read it.
    [[noreturn]] void EndSessionNow() noexcept;

    // The normal end when the session manager's log-out begins, from the
    // loop: Shutdown now, while the manager waits for the program's save;
    // MainForm's window goes once the window manager has let go of it.
    // Under way already, the end's box stands without the manager's leave,
    // so its text goes to standard error as well. Before Run the end is left
    // to the main block: Terminate only.
    void EndForLogOut() noexcept;

    // The normal end once the X server is gone: unless the end is already
    // under way, runs MainForm's OnDestroy without touching the display (no
    // hiding, a failure reported on standard error instead of in a box).
    // The caller then ends the process.
    void EndWithoutDisplay() noexcept;

    // The default exception reporting, called from a catch block: EAbort is
    // silent; anything else shows a modal box with the title as caption, the
    // stop icon, one OK button and the message with the full-stop rule.
    void HandleException(TObject* Sender) noexcept;

    // The executable's full path.
    [[nodiscard]] const std::string& ExeName() const noexcept { return exe_name_; }
    // The executable's file name cut before its first ".", every character
    // after the first lower-cased: "STAYPUT.bin" gives "Stayput".
    [[nodiscard]] const std::string& Title() const noexcept { return title_; }
    // The first form created, or null.
    [[nodiscard]] TForm* MainForm() const noexcept { return main_form_; }

private:
    void FormConstructed(TForm& Form) noexcept;
    // A box with `Text`, unless the end of the session forbids one now; the
    // text goes to standard error then.
    void ShowError(const std::string& Text) noexcept;
    void ReportOnStandardError(const std::string& Text) const noexcept;
    // The open boxes' texts not yet on standard error go there: the box may
    // be gone before the user has read it.
    void ReportOpenErrors() noexcept;

    std::string exe_name_;
    std::string title_;
    std::unique_ptr<SessionLink> session_;
    TForm* main_form_ = nullptr;
    bool running_ = false;  // Run has started the loop
    bool terminated_ = false;
    bool quit_posted_ = false;
    bool quit_deferred_ = false;  // until the open boxes are closed
    bool shutdown_started_ = false;
    // An error box open or about to open: not yet read, as far as the
    // program knows.
    struct OpenError {
        std::string text;
        bool on_standard_error = false;  // reported there as well
    };
    std::vector<OpenError> open_errors_;  // innermost last
};

// The one application object; set while RunProgram runs.
extern TApplication* Application;

// Initialises the platform (X11 toolkit, Application), runs main_block, then
// the normal end (Shutdown, toolkit torn down). Returns the exit code: 0
// after a normal end; 1 after an exception left main_block (reported in an
// "Application Error" box) or when no display can be opened (reported on
// standard error).
[[nodiscard]] int RunProgram(const std::function<void()>& main_block);

}  // namespace forms
