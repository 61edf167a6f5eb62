"""The Debian package: built by CPack from the release build, its control
data, the files it installs as the desktop's and Debian's validators see
them, and the unpacked binary started on a private desktop."""

import os
import re
import subprocess
from pathlib import Path
from urllib.parse import urlencode

import pytest

from harness import BUILD_DIR, AppRun, screenshot, wait_until
from rmm_server import RmmServer

APP_ID = "com.tolvarine.qxrd"
PACKAGE = "qx-remote-desktop"
BINARY = "usr/bin/qx-remote-desktop"
ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256, 512)
# The sanitizer build trades the distribution's hardening for its own
# instrumentation; only release and package builds carry it.
SANITIZED = os.environ.get("QX_SANITIZED") == "1"


def project_version() -> str:
    cache = (BUILD_DIR / "CMakeCache.txt").read_text()
    return re.search(r"^CMAKE_PROJECT_VERSION:\w+=(.+)$", cache, re.M).group(1)


@pytest.fixture(scope="module")
def deb(tmp_path_factory) -> Path:
    out = tmp_path_factory.mktemp("cpack")
    result = subprocess.run(["cpack", "-G", "DEB", "--config", str(BUILD_DIR / "CPackConfig.cmake"), "-B", str(out)],
                            capture_output=True, text=True, timeout=600)
    assert result.returncode == 0, result.stdout + result.stderr
    debs = list(out.glob("*.deb"))
    assert len(debs) == 1, (debs, result.stdout)
    return debs[0]


@pytest.fixture(scope="module")
def root(deb, tmp_path_factory) -> Path:
    target = tmp_path_factory.mktemp("root")
    subprocess.run(["dpkg-deb", "-x", str(deb), str(target)], check=True, timeout=120)
    return target


def control(deb) -> dict:
    text = subprocess.run(["dpkg-deb", "-f", str(deb)], capture_output=True, text=True, check=True).stdout
    fields, key = {}, None
    for line in text.splitlines():
        if line.startswith(" ") and key:
            fields[key] += "\n" + line
        else:
            key, _, value = line.partition(":")
            fields[key] = value.strip()
    return fields


def alternatives(field: str) -> list[list[str]]:
    """A relation field as its clauses, each a list of package names."""
    return [[re.split(r"[\s(]", alt.strip())[0] for alt in clause.split("|")] for clause in field.split(",")]


def test_control_data(deb):
    fields = control(deb)
    version = project_version()
    assert deb.name == f"{PACKAGE}_{version}_amd64.deb"
    assert (fields["Package"], fields["Version"], fields["Architecture"]) == (PACKAGE, version, "amd64")
    depends = [name for clause in alternatives(fields["Depends"]) for name in clause]
    # From the binary's libraries (dpkg-shlibdeps), plus the tool the
    # launcher's actions run.
    for library in ("libwebkit2gtk-4.1-0", "libgtk-3-0", "libayatana-appindicator3-1", "libsecret-1-0",
                    "libjavascriptcoregtk-4.1-0", "libglib2.0-0", "libbrotli1", "libc6", "libglib2.0-bin"):
        assert library in depends, (library, fields["Depends"])
    assert alternatives(fields["Recommends"]) == [
        ["gnome-keyring", "kwalletmanager", "keepassxc"], ["gstreamer1.0-libav"], ["gstreamer1.0-plugins-good"],
        ["gstreamer1.0-plugins-bad"], ["desktop-file-utils"]]
    assert fields["Section"] == "net"
    assert fields["Description"].splitlines()[0].strip() and len(fields["Description"].splitlines()) > 1


def test_installed_files(root):
    binary = root / BINARY
    assert binary.is_file() and binary.stat().st_mode & 0o111
    assert "not stripped" not in subprocess.run(["file", str(binary)], capture_output=True, text=True).stdout
    share = root / "usr/share"
    expected = [f"applications/{APP_ID}.desktop", f"metainfo/{APP_ID}.metainfo.xml",
                f"icons/hicolor/scalable/apps/{APP_ID}.svg", f"dbus-1/services/{APP_ID}.service",
                f"doc/{PACKAGE}/copyright", f"doc/{PACKAGE}/changelog.gz", f"man/man1/{PACKAGE}.1.gz"]
    expected += [f"icons/hicolor/{n}x{n}/apps/{APP_ID}.png" for n in ICON_SIZES]
    missing = [path for path in expected if not (share / path).is_file()]
    assert missing == []
    for n in ICON_SIZES:
        out = subprocess.run(["file", str(share / f"icons/hicolor/{n}x{n}/apps/{APP_ID}.png")],
                             capture_output=True, text=True).stdout
        assert f"PNG image data, {n} x {n}" in out, out
    # The bus starts the installed binary, where the package puts it.
    service = (share / f"dbus-1/services/{APP_ID}.service").read_text()
    assert f"Name={APP_ID}\n" in service and "Exec=/usr/bin/qx-remote-desktop\n" in service


def test_desktop_entry_and_metadata_validate(root):
    entry = root / f"usr/share/applications/{APP_ID}.desktop"
    result = subprocess.run(["desktop-file-validate", str(entry)], capture_output=True, text=True)
    assert (result.returncode, result.stdout + result.stderr) == (0, "")
    text = entry.read_text()
    for line in ("Name=Tolvarine Remote Desktop", f"Icon={APP_ID}", "Categories=Network;RemoteAccess;",
                 "StartupNotify=true", f"StartupWMClass={APP_ID}", "DBusActivatable=true",
                 "MimeType=x-scheme-handler/tolvarine-rd;", "Exec=qx-remote-desktop %u",
                 "Actions=open-dashboard;open-recent;show-login;"):
        assert line in text.splitlines(), line
    actions = re.findall(r"^\[Desktop Action ([^\]]+)\]\nName=([^\n]+)\nExec=([^\n]+)$", text, re.M)
    assert actions == [
        ("open-dashboard", "Open dashboard", f"gapplication action {APP_ID} open-dashboard"),
        ("open-recent", "Open recent machine", f"gapplication action {APP_ID} open-recent"),
        ("show-login", "Show login window", f"gapplication action {APP_ID} show-login")]

    metainfo = root / f"usr/share/metainfo/{APP_ID}.metainfo.xml"
    result = subprocess.run(["appstreamcli", "validate", "--no-net", "--no-color", str(metainfo)],
                            capture_output=True, text=True)
    assert result.returncode == 0, result.stdout + result.stderr
    # Only informational and pedantic hints may remain.
    assert not re.search(r"^[EW]: ", result.stdout, re.M), result.stdout
    assert f'<release version="{project_version()}"' in metainfo.read_text()


def test_lintian_reports_no_errors_and_no_missing_hardening(deb):
    # With the informational tags, where lintian reports missing hardening
    # (hardening-no-bindnow, hardening-no-fortify-functions, ...).
    result = subprocess.run(["lintian", "--display-info", "--tag-display-limit", "0", str(deb)], capture_output=True,
                            text=True, timeout=600)
    print(result.stdout)
    errors = [line for line in result.stdout.splitlines() if line.startswith("E:")]
    assert errors == [], result.stdout + result.stderr
    hardening = [line for line in result.stdout.splitlines() if "hardening-" in line]
    if not SANITIZED:
        assert hardening == [], result.stdout


@pytest.mark.skipif(SANITIZED, reason="the sanitizer build carries its own instrumentation instead")
def test_program_and_web_process_module_carry_the_distributions_hardening(root):
    modules = list(root.glob("usr/lib/**/web-extensions/libqxrd-bridge.so"))
    assert len(modules) == 1, modules
    # Every item but control-flow protection, which no program on Debian 12
    # can carry: its C library's start files are built without it. The
    # module calls no C library function that fortification can guard (its
    # only candidates, memcpy and memmove, come from the standard library's
    # strings with sizes known only at run time), so there hardening-check
    # finds nothing to count either way.
    checks = {BINARY: ["--nocfprotection"], modules[0]: ["--nocfprotection", "--nofortify"]}
    for path, skips in checks.items():
        result = subprocess.run(["hardening-check", *skips, str(root / path)], capture_output=True, text=True,
                                timeout=120)
        print(result.stdout)
        assert result.returncode == 0, result.stdout + result.stderr
        for item in ("Stack protected: yes", "Read-only relocations: yes", "Immediate binding: yes"):
            assert item in result.stdout, (item, result.stdout)
        if path == BINARY:
            for item in ("Position Independent Executable: yes", "Fortify Source functions: yes"):
                assert item in result.stdout, (item, result.stdout)


def test_unpacked_binary_reaches_the_connect_page(root, desktop):
    # Xvfb's root window does not hold what WebKit composites on the GPU
    # path: without compositing the screenshot shows the page.
    no_compositing = {"WEBKIT_DISABLE_COMPOSITING_MODE": "1"}
    with RmmServer() as rmm, AppRun(desktop, binary=root / BINARY, extra_env=no_compositing) as app:
        wid = app.wait_window("Tolvarine Remote Desktop")
        # The class the launcher entry's StartupWMClass names.
        wm_class = subprocess.run(["xprop", "-id", wid, "WM_CLASS"], env=desktop.env, capture_output=True,
                                  text=True).stdout
        assert wm_class.strip() == f'WM_CLASS(STRING) = "{APP_ID}", "{APP_ID}"'
        wait_until(lambda: False, timeout=2.0)  # let the page paint
        screenshot(desktop, "package-connect-page.png")
        app.connect(rmm)
        assert app.alive()


def test_the_desktop_hands_a_link_to_the_running_application(root, desktop):
    """The launcher entry registers the link scheme: with it in the desktop's
    applications folder and database (as the package's install leaves it),
    the desktop's own opener (`gio open`, what GNOME and GTK browsers use)
    hands a tolvarine-rd: link to the running application."""
    applications = Path(desktop.env["XDG_DATA_HOME"]) / "applications"
    applications.mkdir(parents=True, exist_ok=True)
    entry = f"{APP_ID}.desktop"
    (applications / entry).write_bytes((root / "usr/share/applications" / entry).read_bytes())
    subprocess.run(["update-desktop-database", str(applications)], check=True, timeout=60)
    assert f"x-scheme-handler/tolvarine-rd={entry};" in (applications / "mimeinfo.cache").read_text()

    with RmmServer() as rmm:
        rmm.pages["/session/17"] = "<!doctype html><title>Session 17</title><p>17</p>"
        result = desktop.secret_tool("store", "--label", "t", "service", APP_ID, "account", "server_url",
                                     input=rmm.url().encode())
        assert result.returncode == 0, result.stderr
        with AppRun(desktop, binary=root / BINARY) as app:
            app.wait_window("Tolvarine Remote Desktop")
            # The desktop lists an entry only when its program is on the PATH,
            # as /usr/bin is for the installed package.
            env = dict(desktop.env, PATH=f"{root / 'usr/bin'}:{desktop.env['PATH']}")
            handler = desktop.run(["gio", "mime", "x-scheme-handler/tolvarine-rd"], capture_output=True, text=True,
                                  timeout=60, env=env)
            assert entry in handler.stdout, handler.stdout + handler.stderr
            link = "tolvarine-rd://open?" + urlencode({"url": rmm.url("/session/17"), "label": "rd-17",
                                                       "title": "Machine 17"})
            opened = desktop.run(["gio", "open", link], capture_output=True, text=True, timeout=60, env=env)
            assert opened.returncode == 0, opened.stdout + opened.stderr
            app.wait_window("Machine 17")
            assert rmm.wait_request("/session/17")
