#!/usr/bin/python3
"""Pays a payment the way a user does: opens the pay page in headless Chromium and presses 确认支付.

Usage: pay_in_browser.py <pay-page-url>
The reference server's certificate comes from its private CA, which this throw-away browser profile
does not know; the browser of this test alone skips the certificate check."""
import sys
import tempfile

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support import expected_conditions
from selenium.webdriver.support.ui import WebDriverWait


def main(url: str) -> int:
    with tempfile.TemporaryDirectory() as profile:
        options = webdriver.ChromeOptions()
        options.binary_location = "/usr/bin/chromium"
        for flag in ("--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update", "--disable-sync",
                     "--disable-dev-shm-usage", "--ignore-certificate-errors", f"--user-data-dir={profile}"):
            options.add_argument(flag)
        driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
        try:
            driver.set_page_load_timeout(60)
            driver.get(url)
            button = WebDriverWait(driver, 30).until(
                expected_conditions.element_to_be_clickable((By.CSS_SELECTOR, "button.pay")))
            button.click()
            WebDriverWait(driver, 30).until(
                expected_conditions.text_to_be_present_in_element((By.TAG_NAME, "body"), "支付成功"))
        finally:
            driver.quit()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
