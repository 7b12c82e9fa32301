// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
#include "Unit1.h"

#include "Settings.h"

TForm1* Form1 = nullptr;

namespace {

// The window's position as the load and the save see it. The handlers reach
// Left and Top through the program-wide Form1 by design, not through Sender.
class Form1Position final : public settings::WindowPosition {
public:
    [[nodiscard]] std::int32_t Left() const override { return Form1->Left(); }
    [[nodiscard]] std::int32_t Top() const override { return Form1->Top(); }
    void SetLeft(std::int32_t value) override { Form1->SetLeft(value); }
    void SetTop(std::int32_t value) override { Form1->SetTop(value); }
};

// A check box as the load sees it.
class BoxMark final : public settings::CheckMark {
public:
    explicit BoxMark(forms::TCheckBox& box) : box_(box) {}
    [[nodiscard]] bool Checked() const override { return box_.Checked(); }
    void SetChecked(bool value) override { box_.SetChecked(value); }

private:
    forms::TCheckBox& box_;
};

}  // namespace

TForm1::TForm1(forms::TComponent* AOwner) : TForm(AOwner) { ReadLayout(*this, Published()); }

const forms::TPublished<TForm1>& TForm1::Published() {
    static const forms::TPublished<TForm1> kMembers{"TForm1",
                                                    {{"CheckBox1", &TForm1::CheckBox1}},
                                                    {{"FormCreate", &TForm1::FormCreate},
                                                     {"FormDestroy", &TForm1::FormDestroy},
                                                     {"CheckBox1Click", &TForm1::CheckBox1Click}}};
    return kMembers;
}

void TForm1::FormCreate(forms::TObject* /*Sender*/) {
    Form1Position position;
    BoxMark box(*CheckBox1);
    settings::LoadSettings(settings::SettingsPath(), position, box);
}

void TForm1::FormDestroy(forms::TObject* /*Sender*/) {
    const Form1Position position;
    settings::SaveSettings(settings::SettingsPath(), position);
}

void TForm1::CheckBox1Click(forms::TObject* /*Sender*/) {
    // Two tests, not an else: each reads the box as it is then; nothing between
    // them changes it, so exactly one of them applies.
    if (CheckBox1->Checked()) settings::CheckedValue = 1;
    if (!CheckBox1->Checked()) settings::CheckedValue = 0;
}
