"""A PEP 517 build backend for the quill Python module, on the standard library alone.

build_wheel configures quill's CMake build with QUILL_PYTHON=ON for the interpreter that runs
the backend (sys.executable), builds the module, and packs python/quill with the extension into
a wheel for that interpreter. build_sdist packs the files git tracks. Set QUILL_CMAKE_ARGS to add
configure arguments, QUILL_JOBS for the build's parallelism.
"""
import base64
import hashlib
import io
import os
import shlex
import shutil
import subprocess
import sys
import sysconfig
import tarfile
import zipfile
from pathlib import Path

NAME = "quill"
VERSION = "0.1.0"
ROOT = Path(__file__).resolve().parents[2]


def _tag():
    impl = f"cp{sys.version_info.major}{sys.version_info.minor}"
    abi = impl + getattr(sys, "abiflags", "")
    plat = sysconfig.get_platform().replace("-", "_").replace(".", "_")
    return f"{impl}-{abi}-{plat}"


def _metadata():
    return (
        "Metadata-Version: 2.1\n"
        f"Name: {NAME}\n"
        f"Version: {VERSION}\n"
        "Summary: quill's DOM: parse HTML and XML, query with selectors, edit and write the tree\n"
        "License: MIT\n"
        "Requires-Python: >=3.8\n"
    )


def _dist_info():
    return f"{NAME}-{VERSION}.dist-info"


def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    info = Path(metadata_directory) / _dist_info()
    info.mkdir(parents=True, exist_ok=True)
    (info / "METADATA").write_text(_metadata())
    return info.name


def _build_module():
    build = ROOT / "build" / f"python-wheel-{_tag()}"
    generator = ["-G", "Ninja"] if shutil.which("ninja") else []
    configure = [
        "cmake", "-S", str(ROOT), "-B", str(build), *generator,
        "-DCMAKE_BUILD_TYPE=Release",
        "-DQUILL_PYTHON=ON",
        f"-DPython_EXECUTABLE={sys.executable}",
        "-DQUILL_BUILD_TESTS=OFF",
        "-DQUILL_BUILD_BENCHMARKS=OFF",
        "-DQUILL_BUILD_TOOLS=OFF",
        "-DQUILL_INSTALL=OFF",
        *shlex.split(os.environ.get("QUILL_CMAKE_ARGS", "")),
    ]
    jobs = os.environ.get("QUILL_JOBS", str(min(os.cpu_count() or 1, 8)))
    # pip shows the backend's output only with -v or on failure; both go to stderr.
    for command in (configure, ["cmake", "--build", str(build), "--target", "quill_python", "-j", jobs]):
        subprocess.run(command, check=True, stdout=sys.stderr)
    return build / "python" / NAME


def _record_line(arcname, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{arcname},sha256={digest},{len(data)}"


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    package = _build_module()
    wheel_name = f"{NAME}-{VERSION}-{_tag()}.whl"
    info = _dist_info()
    files = {}
    for path in sorted(package.iterdir()):
        if path.is_file():
            files[f"{NAME}/{path.name}"] = path.read_bytes()
    files[f"{info}/METADATA"] = _metadata().encode()
    files[f"{info}/WHEEL"] = (
        "Wheel-Version: 1.0\nGenerator: quill_build\nRoot-Is-Purelib: false\n"
        f"Tag: {_tag()}\n"
    ).encode()
    files[f"{info}/LICENSE"] = (ROOT / "LICENSE").read_bytes()
    record = [_record_line(name, data) for name, data in files.items()]
    record.append(f"{info}/RECORD,,")
    files[f"{info}/RECORD"] = ("\n".join(record) + "\n").encode()
    with zipfile.ZipFile(Path(wheel_directory) / wheel_name, "w", zipfile.ZIP_DEFLATED) as wheel:
        for name, data in files.items():
            wheel.writestr(name, data)
    return wheel_name


def build_sdist(sdist_directory, config_settings=None):
    listed = subprocess.run(["git", "ls-files", "-z"], cwd=ROOT, check=True,
                            capture_output=True).stdout.decode().split("\0")
    base = f"{NAME}-{VERSION}"
    name = f"{base}.tar.gz"
    with tarfile.open(Path(sdist_directory) / name, "w:gz") as sdist:
        for rel in filter(None, listed):
            if (ROOT / rel).is_file():
                sdist.add(ROOT / rel, arcname=f"{base}/{rel}")
        info = tarfile.TarInfo(f"{base}/PKG-INFO")
        data = _metadata().encode()
        info.size = len(data)
        sdist.addfile(info, fileobj=io.BytesIO(data))
    return name
