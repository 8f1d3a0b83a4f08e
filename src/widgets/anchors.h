#ifndef LINESCOPE_ANCHORS_H
#define LINESCOPE_ANCHORS_H

class QWidget;

// Keeps a child widget at a fixed distance from its parent's right edge while
// the parent is resized, for rows that are laid out by position.
void AnchorRight(QWidget *child, int distance);

#endif
