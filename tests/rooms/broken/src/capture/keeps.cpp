// Keeps the rule: capture may use the chart, core and widgets; a moc file
// is its includer's.
#include "capture/bare.h"
#include "chart/framechart.h"
#include "camera/camera.h"
#include "widgets/picklist.h"
#include "keeps.moc"
