#pragma once

// Installs what the viewer tells assistive technology beyond what both
// windows do (installAccessibleInterfaces): a log's view is a picture (named
// by its accessible name) whose description and text are its cursor's text,
// as the readout shows it. Runs once, after the QApplication exists.
void installViewerAccessibleInterfaces();
