#pragma once

namespace widgets {

// Makes the program's own widgets readable by assistive technology (a screen reader, through
// AT-SPI on Linux): the seven-segment readouts and the run clock say what they show, the run
// charts their title, series and last reading, a TLabelledComboBox its label, and a window built
// straight on QWidget is a window (Qt makes it a nameless pane). Costs nothing until an assistive
// technology asks. Call it before the first of these widgets is made: Qt keeps the first
// description it made of a widget. Calling it again does nothing.
void InstallAccessibleWidgets();

} // namespace widgets
