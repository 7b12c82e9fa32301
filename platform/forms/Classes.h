// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// The object model that forms and controls are built from: TObject (the
// Sender of every event), TComponent (ownership by an owner, freed with it),
// event handlers, and the name -> member table a layout binds to.
#pragma once

#include <concepts>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "SysUtils.h"

namespace forms {

class TObject {
public:
    virtual ~TObject() = default;
};

// An event handler; Sender is the object whose event it is.
using TNotifyEvent = std::function<void(TObject* Sender)>;

// A layout, or a part it names, that cannot be found: "Resource TForm1 not found".
class EResNotFound : public sysutils::Exception {
public:
    using sysutils::Exception::Exception;
};

// A layout that can be found but not read: bad XML, an unknown class or a
// handler name that the form does not publish.
class EReadError : public sysutils::Exception {
public:
    using sysutils::Exception::Exception;
};

// Owns the components created with it as their owner and frees them, last
// created first, when it is freed itself.
class TComponent : public TObject {
public:
    // Registers the new component with AOwner (which may be null).
    explicit TComponent(TComponent* AOwner);
    // Frees every owned component still alive; leaves the owner's list.
    ~TComponent() override;

    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    // The name a layout gave the component ("" when none).
    [[nodiscard]] const std::string& Name() const noexcept { return name_; }
    // Sets the name (the layout does this while it is read).
    void SetName(std::string Value) { name_ = std::move(Value); }

    // Runs just before the object is deleted, while it is still whole, so that
    // virtual calls still reach the most derived class. Must not throw.
    virtual void BeforeDestruction() noexcept {}

    // BeforeDestruction, then delete. Null is ignored.
    static void Free(TComponent* Component) noexcept;

protected:
    // Frees every owned component now, last created first. A class whose
    // members the components depend on (a form's window) calls it first
    // thing in its destructor.
    void DestroyComponents() noexcept;

private:
    TComponent* owner_;
    std::string name_;
    std::vector<TComponent*> components_;
};

// One field of a form that a layout fills by name, of any component type.
template <class Form>
class TPublishedField {
public:
    template <std::derived_from<TComponent> Component>
    TPublishedField(std::string_view FieldName, Component* Form::*Field)
        : Name(FieldName), Assign([Field](Form& form, TComponent& component) {
              auto* typed = dynamic_cast<Component*>(&component);
              if (typed) form.*Field = typed;
              return typed != nullptr;
          }) {}

    std::string_view Name;
    // Stores the component in the field; false when its class does not fit.
    std::function<bool(Form&, TComponent&)> Assign;
};

// What a form class publishes to its layout: its class name (which names the
// layout), its component fields and its event handlers, each by name.
template <class Form>
struct TPublished {
    std::string_view ClassName;
    std::vector<TPublishedField<Form>> Fields;
    std::vector<std::pair<std::string_view, void (Form::*)(TObject*)>> Methods;
};

}  // namespace forms
