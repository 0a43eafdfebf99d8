// Step execution lands with the run driver.
