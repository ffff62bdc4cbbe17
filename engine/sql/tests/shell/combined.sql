-- Grouping over joins, merges ordered and cut after the last query, and IN sub-selects,
-- alone and together. TOP n stands where sqlite3 has LIMIT n (shell_compare.sh swaps it).
CREATE TABLE pc (id INTEGER, name VARCHAR(20), site INTEGER);
CREATE TABLE part (id INTEGER, kind VARCHAR(10), price INTEGER);
CREATE TABLE stock (pc_id INTEGER, part_id INTEGER, qty INTEGER);
CREATE TABLE site (id INTEGER, city VARCHAR(20));
CREATE INDEX stock_pc ON stock (pc_id);
CREATE INDEX part_id ON part (id);
INSERT INTO site VALUES (1, 'Bern');
INSERT INTO site VALUES (2, 'Chur');
INSERT INTO site VALUES (3, 'Genf');
INSERT INTO pc VALUES (1, 'alpha', 1);
INSERT INTO pc VALUES (2, 'beta', 1);
INSERT INTO pc VALUES (3, 'gamma', 2);
INSERT INTO pc VALUES (4, 'delta', 2);
INSERT INTO pc VALUES (5, 'eps', 1);
INSERT INTO part VALUES (1, 'cpu', 200);
INSERT INTO part VALUES (2, 'ram', 40);
INSERT INTO part VALUES (3, 'disk', 90);
INSERT INTO part VALUES (4, 'fan', 15);
INSERT INTO part VALUES (5, 'ram', 60);
INSERT INTO stock VALUES (1, 1, 1);
INSERT INTO stock VALUES (1, 2, 4);
INSERT INTO stock VALUES (1, 4, 2);
INSERT INTO stock VALUES (2, 2, 2);
INSERT INTO stock VALUES (2, 3, 1);
INSERT INTO stock VALUES (3, 1, 2);
INSERT INTO stock VALUES (3, 5, 8);
INSERT INTO stock VALUES (4, 4, 3);
INSERT INTO stock VALUES (9, 3, 1);
-- Grouping over inner, outer and three-table joins, with HAVING and DISTINCT.
SELECT p.name, COUNT(*), SUM(s.qty) FROM pc p INNER JOIN stock s ON p.id = s.pc_id GROUP BY 1 ORDER BY 1;
SELECT p.name, COUNT(s.qty), SUM(s.qty) FROM pc p LEFT OUTER JOIN stock s ON p.id = s.pc_id GROUP BY 1 ORDER BY 1;
SELECT t.city, SUM(s.qty * pt.price), MAX(pt.price), MIN(pt.kind) FROM site t INNER JOIN pc p ON t.id = p.site INNER JOIN stock s ON p.id = s.pc_id INNER JOIN part pt ON s.part_id = pt.id GROUP BY 1 ORDER BY 1;
SELECT pt.kind, p.site, SUM(s.qty) FROM stock s, part pt, pc p WHERE s.part_id = pt.id AND s.pc_id = p.id GROUP BY 1, 2 ORDER BY 1, 2;
SELECT pt.kind, SUM(s.qty) FROM stock s INNER JOIN part pt ON s.part_id = pt.id GROUP BY 1 HAVING SUM(s.qty) > 3 ORDER BY 2 DESC, 1;
SELECT DISTINCT pt.kind FROM stock s INNER JOIN part pt ON s.part_id = pt.id WHERE s.qty > 1 ORDER BY 1;
SELECT COUNT(*), SUM(s.qty), MAX(pt.price) FROM stock s INNER JOIN part pt ON s.part_id = pt.id WHERE pt.kind = 'ram';
-- Merges ordered and cut after the last query.
SELECT part_id FROM stock UNION SELECT id FROM part ORDER BY 1 DESC TOP 3;
SELECT part_id, qty FROM stock UNION ALL SELECT id, price FROM part ORDER BY 2 DESC, 1 TOP 4;
SELECT part_id FROM stock INTERSECT SELECT id FROM part WHERE price > 20 ORDER BY 1 TOP 2;
SELECT id FROM part EXCEPT SELECT part_id FROM stock WHERE qty > 3 ORDER BY 1 DESC TOP 2;
SELECT p.name, s.qty FROM pc p INNER JOIN stock s ON p.id = s.pc_id UNION SELECT kind, price FROM part ORDER BY 2 DESC, 1 TOP 5;
SELECT pc_id, SUM(qty) FROM stock GROUP BY pc_id UNION SELECT id, price FROM part WHERE price < 50 ORDER BY 2, 1;
-- IN sub-selects beside joins, grouping and merges.
SELECT pt.kind, SUM(s.qty) FROM stock s INNER JOIN part pt ON s.part_id = pt.id WHERE s.pc_id IN (SELECT id FROM pc WHERE site = 1) GROUP BY 1 ORDER BY 1;
SELECT name FROM pc WHERE id IN (SELECT s.pc_id FROM stock s INNER JOIN part pt ON s.part_id = pt.id WHERE pt.kind = 'ram') ORDER BY 1;
SELECT name FROM pc WHERE id IN (SELECT pc_id FROM stock GROUP BY pc_id) ORDER BY 1 DESC;
SELECT name FROM pc WHERE id NOT IN (SELECT DISTINCT pc_id FROM stock) ORDER BY 1 TOP 1;
SELECT p.name, COUNT(*) FROM pc p INNER JOIN stock s ON p.id = s.pc_id WHERE s.part_id NOT IN (SELECT id FROM part WHERE kind = 'ram') GROUP BY 1 ORDER BY 2 DESC, 1;
SELECT id FROM part WHERE id IN (SELECT part_id FROM stock) EXCEPT SELECT part_id FROM stock WHERE qty > 3 ORDER BY 1;
SELECT id FROM part WHERE id IN (SELECT part_id FROM stock UNION SELECT id FROM part WHERE price > 100) ORDER BY 1;
SELECT p.site, COUNT(*) FROM pc p WHERE p.id IN (SELECT pc_id FROM stock WHERE part_id IN (SELECT id FROM part WHERE price > 50)) GROUP BY 1 ORDER BY 1;
DELETE FROM stock WHERE pc_id NOT IN (SELECT id FROM pc);
UPDATE stock SET qty = qty + 10 WHERE part_id IN (SELECT id FROM part WHERE kind = 'fan');
SELECT p.name, SUM(s.qty) FROM pc p INNER JOIN stock s ON p.id = s.pc_id GROUP BY 1 ORDER BY 2 DESC, 1 TOP 3;
-- INSERT ... SELECT with IN sub-selects, one of them over the table it inserts into.
CREATE TABLE copy (a INTEGER, b INTEGER);
INSERT INTO copy SELECT pc_id, qty FROM stock WHERE part_id IN (SELECT id FROM part WHERE kind = 'ram');
INSERT INTO copy SELECT s.pc_id, p.price FROM stock s, part p WHERE s.part_id = p.id AND s.pc_id IN (SELECT pc_id FROM stock WHERE qty > 3);
INSERT INTO copy (a, b) SELECT part_id, qty FROM stock WHERE part_id NOT IN (SELECT a FROM copy);
SELECT * FROM copy ORDER BY a, b;
