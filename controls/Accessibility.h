#pragma once
// What screen readers are told of the window's controls beyond Qt's own answers.

// Installs, once, the accessible interfaces of this program: a combo box is named by its
// label (or its accessible name), its value being its current text.
void InstallAccessibility();
