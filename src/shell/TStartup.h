#pragma once

#include <QObject>
#include <functional>
#include <vector>

// Start-up and shutdown: the six long-lived objects, each with its global instance, created
// one after another in a fixed order and destroyed in the reverse order.
class TStartup {
public:
    // `created` is told of each object as soon as its creation has finished.
    void CreateForms(const std::function<void(QObject*)>& created = {});
    // Shows the main window and runs the message loop until it closes.
    int Run();
    void DestroyForms();

private:
    std::vector<QObject*> objects_;
};

// The whole program: platform set-up, start-up, the loop and shutdown.
int RunDrenavo(int argc, char** argv);
