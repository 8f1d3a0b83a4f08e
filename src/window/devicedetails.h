// The Info dialog: identity and versions of the selected camera.
#ifndef LINESCOPE_DEVICEDETAILS_H
#define LINESCOPE_DEVICEDETAILS_H

#include "ui_devicedetails.h"

#include <QDialog>

#include <cstdint>

// "V<major>.<minor, two digits at least>" of the low 16 bits of a version word.
QString VersionText(uint32_t version);

class Tfminfo : public QDialog, public Ui::Tfminfo
{
    Q_OBJECT

public:
    explicit Tfminfo(QWidget *parent = nullptr);

    void FormCreate();
    void FormShow();
    void GetDeviceInfo();
    void ClearInfo();

    int32_t DeviceCount = 0;
    int32_t DeviceIndex = -1;

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void FitCaptions();
    void CentreOverMainWindow();
};

extern Tfminfo *fminfo;

#endif
