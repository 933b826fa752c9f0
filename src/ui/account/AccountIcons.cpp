/*
 * Produces the account icons as SVG text. Each icon supplies just its shapes, and one shared
 * helper wraps them in the same 24 by 24 outline frame, so stroke width and line ends stay
 * uniform.
 */
#include "ui/account/AccountIcons.h"

namespace tarnwick {

namespace {

// Only width and height follow the size; the view box stays at 24, so the shapes and their strokes
// scale together. At size 16 the factor is 16/24 and the stroke of 2 is drawn about 1.3 wide. The
// body goes in last, so a percent sign in it is not taken for a placeholder, and it must be
// Latin-1.
QString stroked(const char* body, int size) {
    return QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%1\" "
                          "viewBox=\"0 0 24 24\" fill=\"none\" stroke=\"currentColor\" stroke-width=\"2\" "
                          "stroke-linecap=\"round\" stroke-linejoin=\"round\">%2</svg>")
        .arg(size)
        .arg(QString::fromLatin1(body));
}

} // namespace

QString AccountIcons::phone(int size) {
    return stroked(R"(<rect x="6" y="2" width="12" height="20" rx="2"/><path d="M11 18h2"/>)", size);
}

QString AccountIcons::mail(int size) {
    return stroked(R"(<rect x="2" y="4" width="20" height="16" rx="2"/><path d="m3 6 9 7 9-7"/>)", size);
}

QString AccountIcons::logOut(int size) {
    return stroked(R"(<path d="M9 21H5a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2h4"/><path d="m16 17 5-5-5-5"/>)"
                   R"(<path d="M21 12H9"/>)",
                   size);
}

QString AccountIcons::refresh(int size) {
    return stroked(R"(<path d="M20 12a8 8 0 1 1-2.4-5.7L20 8.5"/><path d="M20 3.5v5h-5"/>)", size);
}

QString AccountIcons::hash(int size) {
    return stroked(R"(<path d="M4 9h16"/><path d="M4 15h16"/><path d="m10 3-2 18"/><path d="m16 3-2 18"/>)",
                   size);
}

QString AccountIcons::arrowLeft(int size) {
    return stroked(R"(<path d="m12 19-7-7 7-7"/><path d="M19 12H5"/>)", size);
}

QString AccountIcons::receipt(int size) {
    // The space that ends the first literal is part of the path: without it, "2" and "7.5" would
    // join into "27.5" and bend the outline.
    return stroked(R"(<path d="M5 2v20l2.5-1.5L10 22l2-1.5 2 1.5 2.5-1.5L19 22V2l-2.5 1.5L14 2l-2 1.5L10 2 )"
                   R"(7.5 3.5Z"/><path d="M9 8h6"/><path d="M9 12h6"/><path d="M9 16h4"/>)",
                   size);
}

QString AccountIcons::keyRound(int size) {
    return stroked(R"(<circle cx="8" cy="15" r="4"/><path d="m11 12 9-9"/><path d="m17 6 3 3"/>)"
                   R"(<path d="m15 8 2 2"/>)",
                   size);
}

} // namespace tarnwick
