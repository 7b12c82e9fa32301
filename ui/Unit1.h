// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// Unit1: the main window TForm1 with its check box CheckBox1 and the three
// handlers that its layout (Unit1.ui, read when the window is built) binds
// by name: FormCreate, FormDestroy and CheckBox1Click.
#pragma once

#include "Forms.h"
#include "StdCtrls.h"

class TForm1 : public forms::TForm {
public:
    // Builds the window from its layout, hidden.
    explicit TForm1(forms::TComponent* AOwner);

    forms::TCheckBox* CheckBox1 = nullptr;

    // OnCreate: loads the position and CheckedValue, sets the box.
    void FormCreate(forms::TObject* Sender);
    // OnDestroy: saves the position and CheckedValue.
    void FormDestroy(forms::TObject* Sender);
    // CheckBox1's OnClick: CheckedValue follows the box, 1 ticked, 0 clear.
    void CheckBox1Click(forms::TObject* Sender);

private:
    // What the layout may name: the field and the handlers.
    static const forms::TPublished<TForm1>& Published();
};

// The one main window; set before its construction begins.
extern TForm1* Form1;
