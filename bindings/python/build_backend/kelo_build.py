"""The build backend of the kelo package: a wheel (and an sdist) written with
the standard library alone, so that `pip install bindings/python` and
`python3 -m build` need nothing from a package index.

The wheel carries the package (kelo/, with py.typed) and, when one is given,
libkelo.so beside it, which the package then loads (KELO_LIBRARY still wins at
run time). The library to carry, in this order:

    --config-settings library=PATH   (pip; python3 -m build: -C library=PATH)
    the environment variable KELO_LIBRARY

A wheel with a library is tagged for this platform (py3-none-linux_x86_64, or
the config setting plat-name); one without is pure (py3-none-any) and finds an
installed library through pkg-config, its prefix or the system's search.
"""
import base64
import ctypes
import hashlib
import io
import os
import re
import sys
import sysconfig
import tarfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
PACKAGE = os.path.join(SOURCE, "kelo")
# The project's licence: beside pyproject.toml in an sdist, at the top of the repository.
LICENSE = next((p for p in (os.path.join(SOURCE, "LICENSE"),
                            os.path.join(SOURCE, "..", "..", "LICENSE")) if os.path.isfile(p)),
               None)
# Fixed times, so that the same inputs give the same archive byte for byte.
ZIP_TIME = (1980, 1, 1, 0, 0, 0)


def _project():
    """The [project] table of pyproject.toml: name, version, description,
    requires-python and license text."""
    with open(os.path.join(SOURCE, "pyproject.toml"), encoding="utf-8") as f:
        text = f.read()
    try:
        import tomllib
        return tomllib.loads(text)["project"]
    except ImportError:  # before Python 3.11: the few plain keys this file uses
        table = text.split("[project]", 1)[1].split("\n[", 1)[0]
        out = dict(re.findall(r'^([\w-]+)\s*=\s*"([^"]*)"', table, re.M))
        licence = re.search(r'^license\s*=\s*\{\s*text\s*=\s*"([^"]*)"', table, re.M)
        if licence:
            out["license"] = {"text": licence.group(1)}
        return out


def _check_project_version(version):
    """In the repository, the package's version must be the project's (the
    project() line of CMakeLists.txt), which the library is built with."""
    cmake = os.path.join(SOURCE, "..", "..", "CMakeLists.txt")
    if not os.path.isfile(cmake):
        return
    with open(cmake, encoding="utf-8") as f:
        found = re.search(r"^project\(kelo VERSION ([\w.]+)", f.read(), re.M)
    if found and found.group(1) != version:
        raise ValueError("pyproject.toml has version %s, CMakeLists.txt %s"
                         % (version, found.group(1)))


def _metadata(project):
    lines = ["Metadata-Version: 2.1", "Name: " + project["name"],
             "Version: " + project["version"]]
    if "description" in project:
        lines.append("Summary: " + project["description"])
    if "requires-python" in project:
        lines.append("Requires-Python: " + project["requires-python"])
    if "text" in project.get("license", {}):
        lines.append("License: " + project["license"]["text"])
    readme = os.path.join(SOURCE, "README.md")
    body = ""
    if os.path.isfile(readme):
        lines.append("Description-Content-Type: text/markdown")
        with open(readme, encoding="utf-8") as f:
            body = "\n" + f.read()
    return "\n".join(lines) + "\n" + body


def _package_files():
    """(path in the archive, path on disk) of the package's files."""
    out = []
    for name in sorted(os.listdir(PACKAGE)):
        if name.endswith(".py") or name == "py.typed":
            out.append(("kelo/" + name, os.path.join(PACKAGE, name)))
    return out


def _library(config_settings):
    path = (config_settings or {}).get("library") or os.environ.get("KELO_LIBRARY")
    if not path:
        return None
    path = os.path.realpath(path)
    if not os.path.isfile(path):
        raise FileNotFoundError("the library to carry in the wheel is not there: " + path)
    return path


def _check_version(library, version):
    """Refuses to carry a library of another version than the package's. A
    library this machine cannot load (built for another one) is not checked."""
    try:
        lib = ctypes.CDLL(library)
    except OSError as e:
        print("kelo_build: not checking the version of %s: %s" % (library, e), file=sys.stderr)
        return
    lib.kelo_version.restype = ctypes.c_char_p
    found = lib.kelo_version().decode("utf-8")
    if found != version:
        raise ValueError("%s is version %s, the package %s" % (library, found, version))


def _platform_tag(config_settings):
    tag = (config_settings or {}).get("plat-name") or sysconfig.get_platform()
    return re.sub(r"[-.]", "_", tag)


class _Wheel:
    def __init__(self, path):
        self.zip = zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED)
        self.record = []

    def add(self, name, data, mode=0o644):
        info = zipfile.ZipInfo(name, ZIP_TIME)
        info.external_attr = (0o100000 | mode) << 16
        info.compress_type = zipfile.ZIP_DEFLATED
        self.zip.writestr(info, data)
        digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=")
        self.record.append("%s,sha256=%s,%d" % (name, digest.decode("ascii"), len(data)))

    def close(self, dist_info):
        name = dist_info + "/RECORD"
        self.record.append(name + ",,")
        info = zipfile.ZipInfo(name, ZIP_TIME)
        info.external_attr = 0o100644 << 16
        self.zip.writestr(info, "\n".join(self.record) + "\n", zipfile.ZIP_DEFLATED)
        self.zip.close()


def _read(path):
    with open(path, "rb") as f:
        return f.read()


def _write_wheel(wheel_directory, config_settings, editable):
    project = _project()
    name, version = project["name"], project["version"]
    _check_project_version(version)
    library = None if editable else _library(config_settings)
    if library:
        _check_version(library, version)
    tag = "py3-none-" + _platform_tag(config_settings) if library else "py3-none-any"
    filename = "%s-%s-%s.whl" % (name, version, tag)
    dist_info = "%s-%s.dist-info" % (name, version)
    wheel = _Wheel(os.path.join(wheel_directory, filename))
    if editable:
        # The source folder on the path: the package is used where it lies.
        wheel.add("kelo_editable.pth", (os.path.abspath(SOURCE) + "\n").encode("utf-8"))
    else:
        for arcname, path in _package_files():
            wheel.add(arcname, _read(path))
        if library:
            wheel.add("kelo/libkelo.so", _read(library), 0o755)
    wheel.add(dist_info + "/METADATA", _metadata(project).encode("utf-8"))
    if LICENSE:
        wheel.add(dist_info + "/LICENSE", _read(LICENSE))
    wheel.add(dist_info + "/WHEEL", ("Wheel-Version: 1.0\nGenerator: kelo_build\n"
                                     "Root-Is-Purelib: %s\nTag: %s\n"
                                     % ("false" if library else "true", tag)).encode("ascii"))
    wheel.close(dist_info)
    return filename


# ---- the hooks a build frontend calls (PEP 517, PEP 660)

def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def get_requires_for_build_editable(config_settings=None):
    return []


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    return _write_wheel(wheel_directory, config_settings, editable=False)


def build_editable(wheel_directory, config_settings=None, metadata_directory=None):
    return _write_wheel(wheel_directory, config_settings, editable=True)


def build_sdist(sdist_directory, config_settings=None):
    """The package's source without a library: pyproject.toml, the backend
    and kelo/."""
    project = _project()
    base = "%s-%s" % (project["name"], project["version"])
    filename = base + ".tar.gz"
    files = [("pyproject.toml", os.path.join(SOURCE, "pyproject.toml")),
             ("build_backend/kelo_build.py", os.path.abspath(__file__))] + _package_files()
    if os.path.isfile(os.path.join(SOURCE, "README.md")):
        files.append(("README.md", os.path.join(SOURCE, "README.md")))
    if LICENSE:
        files.append(("LICENSE", LICENSE))
    with tarfile.open(os.path.join(sdist_directory, filename), "w:gz", format=tarfile.PAX_FORMAT) \
            as tar:
        entries = [("PKG-INFO", _metadata(project).encode("utf-8"))] + \
            [(arcname, _read(path)) for arcname, path in files]
        for arcname, data in entries:
            info = tarfile.TarInfo(base + "/" + arcname)
            info.size, info.mode, info.mtime = len(data), 0o644, 315532800
            tar.addfile(info, io.BytesIO(data))
    return filename
