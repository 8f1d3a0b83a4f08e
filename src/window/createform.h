#ifndef LINESCOPE_CREATEFORM_H
#define LINESCOPE_CREATEFORM_H

class QWidget;

// A window is made from its stored layout, becomes reachable through its
// global, and only then runs its creation handler.
template <class Form>
void CreateForm(Form *&form, QWidget *parent = nullptr)
{
    form = new Form(parent);
    form->FormCreate();
}

#endif
