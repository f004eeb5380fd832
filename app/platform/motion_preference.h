#pragma once

// Whether the desktop asks applications to keep animations down: on Windows the "Animation
// effects" switch off, on Linux KDE's animation speed at "instant" or GTK's animations switched
// off in the user's settings file. False wherever the desktop says nothing.
bool desktopReducesMotion();
