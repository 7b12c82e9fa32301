// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// The program's entry: the main block. Everything it does happens in the
// application object and in TForm1's handlers (ui/Unit1).
#include "Forms.h"
#include "Unit1.h"

using forms::Application;

int main() {
    return forms::RunProgram([] {
        Application->Initialize();
        Application->CreateForm<TForm1>(Form1);
        Application->Run();
    });
}
