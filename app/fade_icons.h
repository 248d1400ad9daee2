#pragma once
// The fade bar's pictures, drawn rather than bundled: each shows the shape a button gives the
// selection's level, and its tooltip says in words what it does.

#include <QIcon>
#include <QString>

namespace zapp {

// Null for a command that is not on the fade bar.
QIcon FadeIconOf(int id);
// Empty for a command that is not on the fade bar.
QString FadeToolTipOf(int id);

}  // namespace zapp
