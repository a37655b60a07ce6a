#pragma once

#include <QString>

class QWidget;
namespace records {
class BackgroundJob;
}

namespace browser {

// Runs job and waits for it in a local event loop, so that the program's timers and the load's
// replies go on being served. Once the job has run for about a second a box over parent shows
// how far it is, with a Cancel button that asks the job to stop. Gives once the job has ended.
void RunWithProgress(QWidget* parent, const QString& label, records::BackgroundJob& job);

} // namespace browser
