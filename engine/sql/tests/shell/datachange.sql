-- Rows changed by UPDATE and DELETE, read back after each step.
CREATE TABLE stock (pc INTEGER, part VARCHAR(20), qty INTEGER);
CREATE INDEX stock_pc ON stock (pc);
INSERT INTO stock VALUES (1, 'cpu', 1);
INSERT INTO stock VALUES (1, 'ram', 4);
INSERT INTO stock VALUES (2, 'cpu', 2);
INSERT INTO stock VALUES (2, 'disk', 2);
INSERT INTO stock VALUES (3, 'ram', 8);
INSERT INTO stock VALUES (3, 'disk', 1);
/* a comment between statements */
SELECT * FROM stock;
UPDATE stock SET qty = qty * 2 WHERE part = 'ram';
SELECT * FROM stock WHERE qty >= 2;
UPDATE stock SET part = part || '-x', qty = qty - 1 WHERE pc BETWEEN 2 AND 3 AND part <> 'ram';
SELECT * FROM stock;
DELETE FROM stock WHERE qty = 0 OR part LIKE 'c%';
SELECT * FROM stock;
CREATE TABLE archive (pc INTEGER, part VARCHAR(20), qty INTEGER);
INSERT INTO archive SELECT * FROM stock WHERE pc = 3;
DELETE FROM stock WHERE pc = 1;
SELECT * FROM stock;
SELECT * FROM archive;
