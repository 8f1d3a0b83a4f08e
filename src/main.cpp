// linescope: watch and set up a line-scan camera.
#include "window/createform.h"
#include "window/devicedetails.h"
#include "window/unitmain.h"

#include <QApplication>
#include <QIcon>

#include <csignal>

int main(int argc, char *argv[])
{
    // A pipe whose reader has gone must be a failed write that is reported,
    // not the end of the program with nothing said.
    std::signal(SIGPIPE, SIG_IGN);
    QApplication application(argc, argv);
    application.setApplicationName("linescope");
    application.setWindowIcon(QIcon(":/MAINICON"));

    CreateForm(Form1);
    CreateForm(fminfo, Form1);

    Form1->show();
    const int exitCode = application.exec();

    // The window is closed but still there: end the reader before it goes.
    Form1->StopReader();
    delete Form1;
    return exitCode;
}
