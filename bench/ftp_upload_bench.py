#!/usr/bin/env python3
"""Uploads many small files in one FTP session (python's ftplib, passive mode) and prints the
time. Usage: ftp_upload_bench.py NAME HOST PORT USER PASSWORD FOLDER COUNT SIZE"""
import ftplib
import io
import sys
import time


def main():
    name, host, port, user, password, folder, count, size = sys.argv[1:9]
    count, size = int(count), int(size)
    data = bytes((i * 7 + i // 1000) & 0xFF for i in range(size))
    ftp = ftplib.FTP(timeout=30)
    ftp.connect(host, int(port))
    ftp.login(user, password)
    if folder != "/":
        ftp.cwd(folder)
    ftp.voidcmd("TYPE I")
    start = time.perf_counter()
    for i in range(count):
        ftp.storbinary("STOR PC%05d.scan" % i, io.BytesIO(data))
    elapsed = time.perf_counter() - start
    ftp.quit()
    print("%s: %d files of %d bytes in %.3f s (%.2f ms each)"
          % (name, count, size, elapsed, 1000 * elapsed / count))
    print("TIME %s %.6f" % (name, elapsed))


if __name__ == "__main__":
    main()
