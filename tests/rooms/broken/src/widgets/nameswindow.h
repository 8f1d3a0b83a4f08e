// Breaks the rule: the window's classes stay in the window.
class TThCamReader;
void Show(TThCamReader *reader);
